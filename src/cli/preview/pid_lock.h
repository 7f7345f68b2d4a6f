// The per-port lock file that keeps two previews off one server port.
#pragma once

#include <cstdint>
#include <string>

#include "common/error.h"
#include "common/lock_file.h"

namespace brixel {

// What the check does with a stale lock: the start that holds the port
// deletes it (the very file it read, nothing put there since); one that
// could not bind the port leaves it to the start that did.
enum class StaleLock { kRemove, kKeep };

// Lets start go on when there is no lock or only a stale one; refuses with
// the ERROR and Hint lines when the owner is alive or the lock is not a plain
// file of this user (another user may have planted it in the shared /tmp).
Status check_pid_lock(uint16_t port, StaleLock stale = StaleLock::kRemove);

// Writes our own PID through a freshly created companion file and a rename,
// and notes the file as ours, so that only this process removes it.
Status write_pid_lock(uint16_t port);

}  // namespace brixel
