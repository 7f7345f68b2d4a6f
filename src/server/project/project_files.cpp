/*
 * Serves file contents from a cache keyed by path and checked by stamp. A read first compares the
 * file's current stamp with the entry's; on a mismatch it reads the file again, checks it for
 * UTF-8, and keeps the result only if the file held still and has settled. Kept bytes move into a
 * sealed memory file where possible, and send_file_bytes picks whichever form it is given. The
 * mutex guards the entries, the byte total and the use counter, but is not held during file reads.
 */
#include "server/project/project_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/file_read.h"
#include "common/utf8.h"

namespace brixel {

namespace {

// The whole file behind fd, with its stamp after the read.
bool read_whole(int fd, std::string& bytes, struct stat& after) {
  auto read = read_fd_bytes(fd, kMaxProjectFileBytes);
  if (!read) return false;
  bytes = std::move(*read);
  // Taken after the last byte, so that comparing it with the stamp from opening shows a change
  // during the read.
  return fstat(fd, &after) == 0;
}

// A sealed in-memory file holding bytes; nothing when one cannot be made.
std::optional<FileBody> sealed_copy(std::string_view bytes) {
  const int fd = memfd_create("brixel-project-file", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return std::nullopt;
  FileBody body = owned_file_body(fd, bytes.size());
  while (!bytes.empty()) {
    // A write may take only part of the bytes, so the loop drops what was written and goes on with
    // the rest.
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  // From here the content and size are fixed, and F_SEAL_SEAL stops the set of seals from being
  // changed. It must follow the writes, which F_SEAL_WRITE would make fail.
  if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) return std::nullopt;
  return body;
}

}  // namespace

void send_file_bytes(Reply& reply, int status, const FileBytes& file, std::string content_type) {
  if (file.sealed) {
    // The text body stays empty here because the content travels as the reply's file.
    send_body(reply, status, "", std::move(content_type));
    reply.file = file.sealed;
  } else {
    send_shared_body(reply, status, file.bytes, std::move(content_type));
  }
}

FileBytesCache::FileBytesCache(size_t max_bytes, std::chrono::nanoseconds settle)
    : max_bytes_(max_bytes), settle_(settle) {}

std::optional<FileBytes> FileBytesCache::read(const std::string& path) {
  const auto stamp = file_stamp(path);
  if (stamp) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(path);
    if (it != entries_.end() && it->second.stamp == *stamp) {
      it->second.last_used = ++uses_;
      return it->second.file;
    }
  }
  struct stat before {};
  const auto fd = open_regular_file(path, before);
  if (!fd) {
    // An entry for a file that can no longer be read would only hold room, so it goes.
    drop(path);
    return std::nullopt;
  }
  std::string bytes;
  struct stat after {};
  const bool read = read_whole(*fd, bytes, after);
  close(*fd);
  if (!read) {
    drop(path);
    return std::nullopt;
  }
  FileBytes file;
  file.size = bytes.size();
  file.utf8 = is_valid_utf8(bytes);
  file.bytes = std::make_shared<const std::string>(std::move(bytes));
  const FileStamp read_stamp = file_stamp_of(before);
  // With a settle time of 2 s, a file modified at second 10 and read at 11 is returned but not
  // kept; read at 12, it is kept.
  const auto settled_before = std::chrono::system_clock::now().time_since_epoch() - settle_;
  if (read_stamp == file_stamp_of(after) && std::chrono::nanoseconds(read_stamp.modified_ns) <= settled_before)
    return keep(path, read_stamp, std::move(file));
  drop(path);  // changing, or too fresh to tell a rewrite by its stamp
  return file;
}

size_t FileBytesCache::held_bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_;
}

FileBytes FileBytesCache::keep(const std::string& path, const FileStamp& stamp, FileBytes file) {
  const size_t size = file.size;
  // Refused before the eviction loop, which would otherwise empty the whole cache and still not
  // make room.
  if (size > max_bytes_) {
    drop(path);
    return file;
  }
  // When sealing fails, the entry keeps the shared string instead; size counts the same either
  // way.
  if (auto sealed = sealed_copy(*file.bytes)) {
    file.sealed = std::move(sealed);
    file.bytes.reset();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Another thread may have stored this path during the read, so the old entry's size leaves the
  // total before the new one is added.
  if (auto it = entries_.find(path); it != entries_.end()) {
    held_ -= it->second.file.size;
    entries_.erase(it);
  }
  // The longest unused go first; replies still sending them keep their bytes.
  while (held_ + size > max_bytes_ && !entries_.empty()) {
    auto oldest = entries_.begin();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->second.last_used < oldest->second.last_used) oldest = it;
    }
    held_ -= oldest->second.file.size;
    entries_.erase(oldest);
  }
  entries_.insert_or_assign(path, Entry{stamp, file, ++uses_});
  held_ += size;
  return file;
}

void FileBytesCache::drop(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(path);
  if (it == entries_.end()) return;
  held_ -= it->second.file.size;
  entries_.erase(it);
}

}  // namespace brixel
