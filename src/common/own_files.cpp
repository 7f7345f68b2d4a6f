/*
 * Keeps a process-wide map from path to the device and inode noted for it, so that a later removal
 * can tell whether the entry is still the same file. note_own_file fills the map; remove_own_file
 * takes the note out under the mutex and unlinks after releasing it.
 */
#include "common/own_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>

namespace brixel {
namespace {

struct OwnFiles {
  std::mutex mutex;
  std::map<std::string, FileIdentity> files;
};

// Never destroyed: the stop paths run on other threads up to _exit.
OwnFiles& own_files() {
  static auto* files = new OwnFiles;
  return *files;
}

}  // namespace

std::optional<FileIdentity> file_identity(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

void remove_if_same(const std::string& path, const FileIdentity& identity) {
  if (file_identity(path) == identity) (void)unlink(path.c_str());
}

void note_own_file(const std::string& path, const FileIdentity& identity) {
  OwnFiles& own = own_files();
  std::lock_guard<std::mutex> lock(own.mutex);
  own.files.insert_or_assign(path, identity);
}

void remove_own_file(const std::string& path) {
  std::optional<FileIdentity> noted;
  {
    OwnFiles& own = own_files();
    std::lock_guard<std::mutex> lock(own.mutex);
    auto it = own.files.find(path);
    if (it == own.files.end()) return;
    noted = it->second;
    // Forgotten before the unlink, so of two threads removing the same path only one gets past the
    // lookup.
    own.files.erase(it);
  }
  remove_if_same(path, *noted);
}

}  // namespace brixel
