// Files that appear only complete: the bytes go to a fresh companion file,
// created exclusively and never through a link (so nothing planted beside
// the target can redirect the write), which is then renamed over the target.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/own_files.h"

namespace brixel {

// A fresh name beside path for a file being written:
// "<path>.tmp-<pid>-<count>-<random hex>". Never the same twice in a process
// and not guessable, so nothing is planted under it in a shared folder.
std::string temp_path_beside(const std::string& path);

// Where such a write failed; the companion is gone by then. Callers that
// keep a message of their own word the error themselves.
struct AtomicWriteFailure {
  enum class Step { kWrite, kRename };
  Step step = Step::kWrite;
  std::string temp;  // the companion's name
  int err = 0;       // errno
};

// The failure as the target's: "writing <path>" or "replacing <path>" over
// the system's error.
Error atomic_write_error(const AtomicWriteFailure& failure, const std::string& path);

// Writes bytes to path through a companion named by companion_name. A name
// that already exists is passed over for the next one, up to `attempts`
// names in all; the file gets `mode` (before the umask). Nothing on success,
// with the identity of the file now at path in `written` when given.
std::optional<AtomicWriteFailure> write_file_atomically(const std::string& path, std::string_view bytes,
                                                        const std::function<std::string()>& companion_name,
                                                        int attempts = 1, mode_t mode = 0644,
                                                        FileIdentity* written = nullptr);

}  // namespace brixel
