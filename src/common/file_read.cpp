#include "common/file_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/utf8.h"

namespace brixel {

Result<std::string> read_fd_bytes(int fd) {
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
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

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
  auto data = read_file_bytes(path);
  if (!data) return data;
  if (!is_valid_utf8(*data)) return Error("stream did not contain valid UTF-8");
  return data;
}

}  // namespace brixel
