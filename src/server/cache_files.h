// The server's on-disk caches (re-baked boards, chip models, speech clips):
// entries appear only complete, under their final name, and caches in the
// shared /tmp are private to the user.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace brixel {

// True for folders under the shared /tmp, which get the private-folder rules.
bool is_shared_tmp_path(std::string_view dir);

// Creates dir with its parents. Under /tmp each folder below /tmp is made with
// mode 0700, and one that already exists must be a real folder of this user
// that group and others cannot write; otherwise the cache is not used.
// Elsewhere folders are made with 0777 before the umask and not checked.
Status prepare_cache_dir(const std::string& dir);

// An entry counts only as a non-empty regular file, reached without following
// a link. Gives an open read-only descriptor, or -1 for no entry.
int open_cache_entry(const std::string& path);

// Reads an entry whole; an error when there is none (missing, empty, a link).
Result<std::string> read_cache_entry(const std::string& path);

// A name beside path for a file being written; unique within the process.
std::string cache_temp_path(const std::string& path);

// Renames a finished temporary file into place. A temp that is missing or
// empty is removed and the entry is not made.
Status commit_cache_file(const std::string& temp, const std::string& path);

// Writes bytes as a complete entry (temporary file, then rename).
Status write_cache_entry(const std::string& path, std::string_view bytes);

}  // namespace brixel
