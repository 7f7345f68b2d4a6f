/*
 * Writes whole buffers and creates folders. write_file opens the file, passes the descriptor
 * through write_all and then close_written, and names the file over the failure that comes back.
 */
#include "common/file_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/file_error.h"

namespace brixel {

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error(errno);
    // write may take fewer bytes than offered; the next round goes on with what is left.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Status close_written(int fd, Status written) {
  const bool closed = close(fd) == 0;
  // Taken right after close, before another call can change errno.
  const int err = errno;
  if (!written) return written;
  if (!closed) return os_error(err);
  return {};
}

Status write_file(const std::string& path, std::string_view bytes, mode_t mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return file_error("writing", path, errno);
  Status written = close_written(fd, write_all(fd, bytes));
  if (!written) return file_error("writing", path, written.error());
  return {};
}

Status create_folders(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return file_error("creating folder", dir, ec.value());
  return {};
}

}  // namespace brixel
