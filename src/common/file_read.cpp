#include "common/file_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/utf8.h"

namespace brixel {

namespace {

Error too_large(uint64_t max_bytes) { return Error("larger than " + std::to_string(max_bytes) + " bytes"); }

Result<std::string> checked_utf8(Result<std::string> data) {
  if (data && !is_valid_utf8(*data)) return Error("stream did not contain valid UTF-8");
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
    if (static_cast<uint64_t>(n) > max_bytes - data.size()) return too_large(max_bytes);
    data.append(buf, static_cast<size_t>(n));
  }
  return data;
}

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return os_error(errno);
  auto data = read_fd_bytes(fd);
  ::close(fd);
  return data;
}

Result<std::string> read_utf8_file(const std::filesystem::path& path) { return checked_utf8(read_file_bytes(path)); }

Result<int> open_regular_file(const std::filesystem::path& path, struct stat& status, uint64_t max_bytes) {
  // Without O_NONBLOCK a FIFO's open waits for a writer; O_NOCTTY keeps a
  // terminal under that name from becoming ours.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return os_error(errno);
  Error refused;
  if (fstat(fd, &status) != 0) {
    refused = os_error(errno);
  } else if (!S_ISREG(status.st_mode)) {
    refused = Error("not a regular file");
  } else if (static_cast<uint64_t>(status.st_size) > max_bytes) {
    refused = too_large(max_bytes);
  } else if (const int flags = fcntl(fd, F_GETFL); flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    refused = os_error(errno);
  } else {
    return fd;
  }
  ::close(fd);
  return refused;
}

Result<std::string> read_regular_file(const std::filesystem::path& path) {
  struct stat status {};
  auto fd = open_regular_file(path, status);
  if (!fd) return std::move(fd).error();
  // A file that grows while it is read is held to the same bound.
  auto data = read_fd_bytes(*fd, kMaxProjectFileBytes);
  ::close(*fd);
  return data;
}

Result<std::string> read_utf8_regular_file(const std::filesystem::path& path) {
  return checked_utf8(read_regular_file(path));
}

}  // namespace brixel
