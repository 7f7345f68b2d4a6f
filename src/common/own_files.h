// Files this process made under names that others share (a preview's lock
// and token): known by device and inode, so that the process removes its own
// file and never one that another process has put under the same name since.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace brixel {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the entry at path itself (a link is not followed).
std::optional<FileIdentity> file_identity(const std::string& path);

// Deletes path only while it is still the file of that identity; failures
// are ignored.
void remove_if_same(const std::string& path, const FileIdentity& identity);

// Notes that this process made the file at path.
void note_own_file(const std::string& path, const FileIdentity& identity);

// Deletes path when it is still the file this process noted for it, and
// forgets the note. Whatever else is there is left alone.
void remove_own_file(const std::string& path);

}  // namespace brixel
