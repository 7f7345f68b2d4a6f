/*
 * Holds a flock on a descriptor of the project folder for the object's lifetime; a constructor
 * that fails leaves fd_ at -1, so held() is false and the destructor does nothing.
 */
#include "common/build_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace brixel {
namespace {

int open_folder(const std::filesystem::path& dir) { return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

int flock_retrying(int fd, int operation) {
  int rc;
  do rc = flock(fd, operation);
  while (rc != 0 && errno == EINTR);
  return rc;
}

}  // namespace

ProjectBuildLock::ProjectBuildLock(const std::filesystem::path& project_dir, const std::function<void()>& on_wait) {
  const int fd = open_folder(project_dir);
  if (fd < 0) return;
  // The non-blocking try tells a busy lock (EWOULDBLOCK), worth announcing and waiting for, from
  // one that cannot be taken.
  if (flock_retrying(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      close(fd);
      return;
    }
    if (on_wait) on_wait();
    if (flock_retrying(fd, LOCK_EX) != 0) {
      close(fd);
      return;
    }
  }
  fd_ = fd;
}

ProjectBuildLock::~ProjectBuildLock() {
  if (fd_ >= 0) close(fd_);  // closing the only descriptor releases the lock
}

}  // namespace brixel
