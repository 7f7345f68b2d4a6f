// The kernel's socket diagnostics (netlink) for TCP: one socket by its two
// ends, or the listeners on a port, without a walk of the tables.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "common/tcp_end.h"

namespace brixel {

// One TCP socket as the diagnostics describe it.
struct DiagnosedSocket {
  uint8_t state = 0;
  uid_t uid = 0;
  unsigned long inode = 0;
  TcpEnd local, remote;
};
enum class Diagnosis { Found, NotFound, CannotTell };

// The socket whose local end is `local` and remote end `remote`, by the
// kernel's exact lookup (a hash probe, not a walk of every socket). The
// kernel answers ENOENT both for no such socket and for no diagnostics of
// TCP, so NotFound comes back only when the same lookup finds the other
// side's socket (our own end, the ends swapped); else CannotTell.
Diagnosis diagnose_socket(const TcpEnd& local, const TcpEnd& remote, DiagnosedSocket& out);

// The TCP listeners of one family (AF_INET, AF_INET6) on `port` with their
// owners, by a dump of the listening sockets alone, which the kernel
// filters by port. False when the diagnostics cannot tell.
bool diagnosed_listeners(uint8_t family, uint16_t port, std::vector<std::pair<TcpEnd, uid_t>>& out);

}  // namespace brixel
