// Whole-file reads. A failure names the file: "reading <path>" over the
// system's error (or the reason given below).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace brixel {

// The most a project file may hold to be read whole (as much as the server
// lets all request bodies hold at once).
inline constexpr uint64_t kMaxProjectFileBytes = 256ull << 20;

Result<std::string> read_file_bytes(const std::filesystem::path& path);

// Everything from fd's current offset to its end; the descriptor stays open.
// More than max_bytes fails. The failure is the bare cause: the caller knows
// the file.
Result<std::string> read_fd_bytes(int fd, uint64_t max_bytes = std::numeric_limits<uint64_t>::max());

// As read_file_bytes; bytes that are not UTF-8 fail with
// "stream did not contain valid UTF-8" under "reading <path>".
Result<std::string> read_utf8_file(const std::filesystem::path& path);

// A file that others put in place (the project's), opened read-only without
// waiting: a FIFO, a device or a folder under that name fails with
// "not a regular file", one above max_bytes with "larger than <n> bytes"
// (each under "reading <path>"). Gives the descriptor, with its file status in `status`.
Result<int> open_regular_file(const std::filesystem::path& path, struct stat& status,
                              uint64_t max_bytes = kMaxProjectFileBytes);

// As read_file_bytes and read_utf8_file, through open_regular_file.
Result<std::string> read_regular_file(const std::filesystem::path& path);
Result<std::string> read_utf8_regular_file(const std::filesystem::path& path);

// A project file read piece by piece, for readers that never hold it whole:
// opened as open_regular_file opens it, and held to the same bound while it
// is read (a file that grows past it fails).
class FileChunks {
 public:
  static Result<FileChunks> open(const std::filesystem::path& path, uint64_t max_bytes = kMaxProjectFileBytes);
  FileChunks(FileChunks&& other) noexcept;
  FileChunks& operator=(FileChunks&&) = delete;
  ~FileChunks();

  // The next bytes, valid until the next call; empty at the end or once a
  // read failed, which error() then gives, naming the file.
  std::string_view next();
  const std::optional<Error>& error() const { return error_; }

 private:
  FileChunks(int fd, uint64_t max_bytes, std::filesystem::path path);

  int fd_;
  uint64_t max_bytes_;
  std::filesystem::path path_;
  uint64_t read_ = 0;
  std::unique_ptr<char[]> buffer_;
  std::optional<Error> error_;
};

// is_valid_utf8 over bytes that arrive in pieces: a character may be split
// between two of them.
class Utf8Stream {
 public:
  void feed(std::string_view bytes);
  // Whether everything fed is UTF-8, with no character left unfinished.
  bool valid() const { return valid_ && open_.empty(); }

 private:
  bool valid_ = true;
  std::string open_;  // the start of a character that the next piece ends
};

}  // namespace brixel
