#include "common/atomic_file.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "common/file_error.h"
#include "common/hex_text.h"

namespace brixel {
namespace {

AtomicWriteFailure failed(AtomicWriteFailure::Step step, const std::string& temp, int err) {
  (void)unlink(temp.c_str());
  return AtomicWriteFailure{step, temp, err};
}

// Every byte, across short writes and interruptions; 0 or the errno.
int write_all(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

std::string temp_path_beside(const std::string& path) {
  static std::atomic<unsigned long> counter{0};
  unsigned char salt[4] = {0};
  (void)RAND_bytes(salt, sizeof salt);
  return path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + "-" +
         lower_hex(salt, sizeof salt);
}

Error atomic_write_error(const AtomicWriteFailure& failure, const std::string& path) {
  const bool renaming = failure.step == AtomicWriteFailure::Step::kRename;
  return file_error(renaming ? "replacing" : "writing", path, failure.err);
}

std::optional<AtomicWriteFailure> write_file_atomically(const std::string& path, std::string_view bytes,
                                                        const std::function<std::string()>& companion_name,
                                                        int attempts, mode_t mode, FileIdentity* written) {
  using Step = AtomicWriteFailure::Step;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < attempts && fd < 0; ++attempt) {
    temp = companion_name();
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  // The name that failed may be another's file: it is not ours to remove.
  if (fd < 0) return AtomicWriteFailure{Step::kWrite, temp, errno};
  if (int err = write_all(fd, bytes); err != 0) {
    close(fd);
    return failed(Step::kWrite, temp, err);
  }
  // From the descriptor, not the name, which another process could swap.
  struct stat st;
  if (written && fstat(fd, &st) != 0) {
    const int err = errno;
    close(fd);
    return failed(Step::kWrite, temp, err);
  }
  if (close(fd) != 0) return failed(Step::kWrite, temp, errno);
  // Fresh names are never reused, so a leftover would only pile up.
  if (rename(temp.c_str(), path.c_str()) != 0) return failed(Step::kRename, temp, errno);
  if (written) *written = FileIdentity{st.st_dev, st.st_ino};
  return std::nullopt;
}

}  // namespace brixel
