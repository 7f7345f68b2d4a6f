// The per-port PID lock files of the previews, as every reader sees them:
// under the shared /tmp, so nothing in them is trusted until checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/own_files.h"

namespace brixel {

// "/tmp/brixel-<port>.pid", whatever TMPDIR says.
std::string pid_lock_path(uint16_t port);

// Deletes the lock file of the port when it is the one this process wrote;
// failures are ignored. Both a preview that ends and the server's /shutdown
// remove it.
void remove_pid_lock(uint16_t port);

// The text of a small file this user wrote (a lock, an access token), at
// most `limit` bytes; nothing when there is no file at the path. Anything but
// a regular file of this user is an error "refusing <what> <path>: <why>".
// Never follows a link and never blocks on a FIFO. `read` gets the identity
// of the file read, when given.
Result<std::optional<std::string>> read_user_file(const std::string& path, size_t limit, const std::string& what,
                                                  FileIdentity* read = nullptr);

// The text of a lock file; nothing when there is no file at the path. Anything
// but a regular file of this user (a FIFO, a link, a folder, a file of another
// user) is an error naming the file. Never follows a link, never blocks on a
// FIFO and reads at most 32 bytes.
Result<std::optional<std::string>> read_lock_file(const std::string& path, FileIdentity* read = nullptr);

// The process number in a lock's text: a signed 32-bit decimal with Unicode
// white space around it; nothing when the text is anything else.
std::optional<int32_t> lock_file_pid(std::string_view text);

// The process numbers named by the lock files of this user under /tmp, for
// every port; unreadable and foreign locks are passed over.
std::vector<int32_t> pids_named_by_locks();

}  // namespace brixel
