/*
 * Reads files whole or in pieces, with a size bound that is checked at the open against the file's
 * status and again as bytes arrive. A descriptor comes from a plain open or from
 * open_regular_file, and read_named or the FileChunks destructor closes it. UTF-8 is checked after
 * a whole read by checked_utf8, or piece by piece by a Utf8Stream, which knows nothing of
 * FileChunks: its user feeds it.
 */
#include "common/file_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/file_error.h"
#include "common/utf8.h"

namespace brixel {

namespace {

Error too_large(uint64_t max_bytes) { return Error("larger than " + std::to_string(max_bytes) + " bytes"); }

Result<std::string> checked_utf8(const std::filesystem::path& path, Result<std::string> data) {
  // A failed read passes through unchanged, since it already names the file and would otherwise
  // name it twice.
  if (data && !is_valid_utf8(*data)) return file_error("reading", path, Error("stream did not contain valid UTF-8"));
  return data;
}

// The bytes read from the file at path, or the failure naming it.
Result<std::string> read_named(const std::filesystem::path& path, int fd, uint64_t max_bytes) {
  // Takes over fd and closes it whether or not the read worked. A read error is already text by
  // then, so close cannot disturb errno.
  auto data = read_fd_bytes(fd, max_bytes);
  ::close(fd);
  if (!data) return file_error("reading", path, data.error());
  return data;
}

}  // namespace

Result<std::string> read_fd_bytes(int fd, uint64_t max_bytes) {
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    // data.size() is at most max_bytes here, so the subtraction cannot wrap, while a sum could
    // near the top of the range. With a bound of 10 and 7 bytes held, a read of 4 fails: 4 > 3.
    if (static_cast<uint64_t>(n) > max_bytes - data.size()) return too_large(max_bytes);
    data.append(buf, static_cast<size_t>(n));
  }
  return data;
}

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return file_error("reading", path, errno);
  return read_named(path, fd, std::numeric_limits<uint64_t>::max());
}

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
  return checked_utf8(path, read_file_bytes(path));
}

Result<int> open_regular_file(const std::filesystem::path& path, struct stat& status, uint64_t max_bytes) {
  // Without O_NONBLOCK a FIFO's open waits for a writer; O_NOCTTY keeps a
  // terminal under that name from becoming ours.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return file_error("reading", path, errno);
  Error refused;
  // Asks about the open descriptor, not the path, so the checks hold for the very file that is
  // read later.
  if (fstat(fd, &status) != 0) {
    refused = os_error(errno);
  } else if (!S_ISREG(status.st_mode)) {
    refused = Error("not a regular file");
  } else if (static_cast<uint64_t>(status.st_size) > max_bytes) {
    refused = too_large(max_bytes);
  } else if (const int flags = fcntl(fd, F_GETFL); flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    refused = os_error(errno);
  } else {
    // The caller now owns the descriptor; the refusals go on to the close below.
    return fd;
  }
  ::close(fd);
  return file_error("reading", path, refused);
}

Result<std::string> read_regular_file(const std::filesystem::path& path) {
  struct stat status {};
  auto fd = open_regular_file(path, status);
  if (!fd) return std::move(fd).error();
  // A file that grows while it is read is held to the same bound.
  return read_named(path, *fd, kMaxProjectFileBytes);
}

Result<std::string> read_utf8_regular_file(const std::filesystem::path& path) {
  return checked_utf8(path, read_regular_file(path));
}

namespace {

constexpr size_t kChunkBytes = 256 * 1024;

}  // namespace

Result<FileChunks> FileChunks::open(const std::filesystem::path& path, uint64_t max_bytes) {
  struct stat status {};
  auto fd = open_regular_file(path, status, max_bytes);
  if (!fd) return std::move(fd).error();
  return FileChunks(*fd, max_bytes, path);
}

FileChunks::FileChunks(int fd, uint64_t max_bytes, std::filesystem::path path)
    : fd_(fd), max_bytes_(max_bytes), path_(std::move(path)), buffer_(std::make_unique<char[]>(kChunkBytes)) {}

FileChunks::FileChunks(FileChunks&& other) noexcept
    : fd_(other.fd_),
      max_bytes_(other.max_bytes_),
      path_(std::move(other.path_)),
      read_(other.read_),
      buffer_(std::move(other.buffer_)),
      error_(std::move(other.error_)) {
  // Keeps the moved-from object's destructor from closing the descriptor that this object now
  // owns.
  other.fd_ = -1;
}

FileChunks::~FileChunks() {
  if (fd_ >= 0) ::close(fd_);
}

std::string_view FileChunks::next() {
  if (fd_ < 0 || error_) return {};
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_.get(), kChunkBytes);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error_ = file_error("reading", path_, errno);
      return {};
    }
    // A file of exactly max_bytes_ passes: its last read gives n = 0, and 0 > 0 is false.
    if (static_cast<uint64_t>(n) > max_bytes_ - read_) {
      error_ = file_error("reading", path_, too_large(max_bytes_));
      return {};
    }
    read_ += static_cast<uint64_t>(n);
    return {buffer_.get(), static_cast<size_t>(n)};
  }
}

namespace {

// How many bytes the character that `lead` starts takes; 1 for a byte that
// starts none, which the check then refuses on its own.
size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Where a character that the bytes do not finish begins; bytes.size() when
// they end on a whole one.
size_t open_tail(std::string_view bytes) {
  // An unfinished character has at most 3 bytes present, because the longest takes 4.
  const size_t floor = bytes.size() > 3 ? bytes.size() - 3 : 0;
  for (size_t i = bytes.size(); i > floor; --i) {
    const auto byte = static_cast<unsigned char>(bytes[i - 1]);
    if (byte < 0x80) break;
    // For the bytes 61 E2 82 the lead E2 is at index 1 with 2 of its 3 bytes present, so 1 is
    // returned. Once AC follows, the character is whole and the size is returned.
    if (byte >= 0xC0) return bytes.size() - (i - 1) < sequence_length(byte) ? i - 1 : bytes.size();
  }
  return bytes.size();
}

}  // namespace

void Utf8Stream::feed(std::string_view bytes) {
  if (!valid_) return;
  if (!open_.empty()) {
    // The held start must be completed before the rest is judged. With E2 82 held, one byte is
    // wanted; a piece too short to supply it, even an empty one, just leaves the start waiting.
    const size_t wanted = sequence_length(static_cast<unsigned char>(open_[0])) - open_.size();
    const size_t taken = std::min(wanted, bytes.size());
    open_.append(bytes.substr(0, taken));
    bytes.remove_prefix(taken);
    if (taken < wanted) return;
    valid_ = is_valid_utf8(open_);
    open_.clear();
    if (!valid_) return;
  }
  const size_t tail = open_tail(bytes);
  valid_ = is_valid_utf8(bytes.substr(0, tail));
  if (valid_) open_.assign(bytes.substr(tail));
}

}  // namespace brixel
