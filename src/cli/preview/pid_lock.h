// The per-port lock file that keeps two previews off one server port.
#pragma once

#include <cstdint>
#include <string>

#include "common/error.h"
#include "common/lock_file.h"

namespace brixel {

// Lets start go on when there is no lock or only a stale one (which it
// deletes); refuses with the ERROR and Hint lines when the owner is alive or
// the lock is not a plain file of this user (another user may have planted
// it in the shared /tmp).
Status check_pid_lock(uint16_t port);

// Writes our own PID through a freshly created companion file and a rename.
Status write_pid_lock(uint16_t port);

}  // namespace brixel
