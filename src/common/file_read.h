// Whole-file reads with the system's error as the failure.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include "common/error.h"

namespace brixel {

// The most a project file may hold to be read whole (as much as the server
// lets all request bodies hold at once).
inline constexpr uint64_t kMaxProjectFileBytes = 256ull << 20;

Result<std::string> read_file_bytes(const std::filesystem::path& path);

// Everything from fd's current offset to its end; the descriptor stays open.
// More than max_bytes fails.
Result<std::string> read_fd_bytes(int fd, uint64_t max_bytes = std::numeric_limits<uint64_t>::max());

// As read_file_bytes; bytes that are not UTF-8 fail with
// "stream did not contain valid UTF-8".
Result<std::string> read_utf8_file(const std::filesystem::path& path);

// A file that others put in place (the project's), opened read-only without
// waiting: a FIFO, a device or a folder under that name fails with
// "not a regular file", one above max_bytes with "larger than <n> bytes".
// Gives the descriptor, with its file status in `status`.
Result<int> open_regular_file(const std::filesystem::path& path, struct stat& status,
                              uint64_t max_bytes = kMaxProjectFileBytes);

// As read_file_bytes and read_utf8_file, through open_regular_file.
Result<std::string> read_regular_file(const std::filesystem::path& path);
Result<std::string> read_utf8_regular_file(const std::filesystem::path& path);

}  // namespace brixel
