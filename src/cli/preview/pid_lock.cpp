#include "cli/preview/pid_lock.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "cli/output/status_line.h"
#include "common/atomic_file.h"
#include "common/file_error.h"
#include "common/utf8.h"

namespace brixel {
namespace {

// A PID of 0 or less would make kill() address a whole group, so it can
// never name a live owner. EPERM means the process exists.
bool owner_alive(int32_t pid) {
  if (pid <= 0) return false;
  return kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

Status check_pid_lock(uint16_t port, StaleLock stale) {
  const std::string path = pid_lock_path(port);
  FileIdentity identity;
  auto read = read_lock_file(path, &identity);
  if (!read) {
    print_error_string(read.error().one_line());
    print_hint_string("remove " + path + " (another user may have planted it) or pass --port to use another port");
    return Error("unusable lock file " + path);
  }
  if (!*read) return {};
  const std::string& text = **read;
  // Text that is not UTF-8 is left for the write to replace.
  if (!is_valid_utf8(text)) return {};
  const auto owner = lock_file_pid(text);
  if (!owner || !owner_alive(*owner)) {
    if (stale == StaleLock::kRemove) remove_if_same(path, identity);
    return {};
  }
  const int32_t pid = *owner;
  const std::string p = std::to_string(pid);
  print_error_string("another brixel is already running (PID " + p + ") on port " + std::to_string(port) +
                     ". Use `brixel stop` or `kill " + p + "` to free it first.");
  print_hint("use `brixel stop` to clean up the previous instance");
  return Error("port " + std::to_string(port) + " already in use by another brixel");
}

Status write_pid_lock(uint16_t port) {
  // Fresh names only, so nothing planted in /tmp can redirect the write.
  const std::string path = pid_lock_path(port);
  FileIdentity written;
  const auto failure = write_file_atomically(
      path, std::to_string(getpid()), [&path] { return temp_path_beside(path); }, 100, 0644, &written);
  if (!failure) {
    note_own_file(path, written);
    return {};
  }
  if (failure->step == AtomicWriteFailure::Step::kRename)
    return file_error("renaming", failure->temp, path, failure->err).context("renaming pid lock tmp file");
  return file_error("writing", failure->temp, failure->err).context("writing pid lock tmp file");
}

}  // namespace brixel
