// The sockets a process, or a whole session, holds: the inodes among their
// open descriptors (/proc/<pid>/fd).
#pragma once

#include <sys/types.h>

#include <set>

namespace brixel {

// Nothing when the descriptors cannot be read.
std::set<unsigned long> socket_inodes_of(pid_t pid);

// Those of every process of the session together.
std::set<unsigned long> session_socket_inodes(pid_t session);

}  // namespace brixel
