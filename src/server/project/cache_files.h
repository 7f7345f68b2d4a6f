// The server's on-disk caches (re-baked boards, chip models, speech clips):
// entries appear only complete, under their final name, and caches in the
// shared /tmp are private to the user.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace brixel {

// What tells a file's versions apart without reading it: device, inode,
// size, and the modification and change times in nanoseconds.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  int64_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of path (following links); nothing when it cannot be read.
std::optional<FileStamp> file_stamp(const std::string& path);
// The stamp in a file status already read.
FileStamp file_stamp_of(const struct stat& st);

// Values worked out from a file's bytes, kept per key while the file's stamp
// stays the same, so that a hit reads nothing.
template <class T>
class StampedMemo {
 public:
  std::optional<T> find(const std::string& key, const FileStamp& stamp) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end() || !(it->second.stamp == stamp)) return std::nullopt;
    return it->second.value;
  }
  void store(const std::string& key, const FileStamp& stamp, T value) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.insert_or_assign(key, Entry{stamp, std::move(value)});
  }

 private:
  struct Entry {
    FileStamp stamp;
    T value;
  };
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

// <HOME>/.cache/brixel, or /tmp/.cache/brixel without a usable HOME: the
// folder of the user's own caches.
std::string user_cache_dir();

// True for folders under the shared /tmp, which get the private-folder rules.
bool is_shared_tmp_path(std::string_view dir);

// Creates dir with its parents. Under /tmp each folder below /tmp is made with
// mode 0700, and one that already exists must be a real folder of this user
// that group and others cannot write; otherwise the cache is not used.
// Elsewhere folders are made with 0777 before the umask and not checked.
Status prepare_cache_dir(const std::string& dir);

// An entry counts only as a non-empty regular file, reached without following
// a link. Gives an open read-only descriptor, or -1 for no entry; `status`,
// when given, gets the entry's file status.
int open_cache_entry(const std::string& path, struct stat* status = nullptr);

// Reads an entry whole; an error when there is none (missing, empty, a link).
Result<std::string> read_cache_entry(const std::string& path);

// Renames a finished temporary file into place. A temp that is missing or
// empty is removed and the entry is not made.
Status commit_cache_file(const std::string& temp, const std::string& path);

// Writes bytes as a complete entry (temporary file, then rename); empty bytes
// make no entry.
Status write_cache_entry(const std::string& path, std::string_view bytes);

}  // namespace brixel
