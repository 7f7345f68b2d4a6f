// Local TCP ports on 127.0.0.1: whether one is free, which process holds
// the socket that listens on it, and which user a connection comes from
// (from /proc, in our network namespace).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "common/tcp_end.h"

namespace brixel {

// True when 127.0.0.1:<port> cannot be bound because a socket holds it
// (a listener there or on a wildcard address; TIME_WAIT leftovers do not count).
bool loopback_port_in_use(uint16_t port);

// The inodes of the listening sockets that take connections to
// 127.0.0.1:<port>, from the texts of /proc/net/tcp and /proc/net/tcp6
// (127.0.0.1, 0.0.0.0, :: and ::ffff:127.0.0.1 listeners).
std::vector<unsigned long> loopback_listener_inodes(std::string_view proc_net_tcp, std::string_view proc_net_tcp6,
                                                    uint16_t port);

// Whether the process holds every socket listening for 127.0.0.1:<port>, and
// there is at least one. Anything unreadable counts as no.
bool process_listens_on_loopback_port(pid_t pid, uint16_t port);

// The same for the processes of a session together: a program started as a
// session leader may listen from a process it started (a launcher in front
// of the real program).
bool session_listens_on_loopback_port(pid_t session, uint16_t port);

// The user that owns the client's socket of the established connection
// from `client` to `server`: the row of /proc/net/tcp or /proc/net/tcp6 with
// the client as its local end and the server as its remote end. Sockets
// whose inodes are in `server_sockets` never count as the client. Nothing
// when no row matches, when matching rows name different users, or when the
// client's port is unknown (0).
std::optional<uid_t> loopback_client_owner(std::string_view proc_net_tcp, std::string_view proc_net_tcp6,
                                           const TcpEnd& client, const TcpEnd& server,
                                           const std::set<unsigned long>& server_sockets);
// The same with the tables read from these files row by row, in a buffer
// of fixed size however long they are (another user can make them long).
// `tcp6_path` may be missing (no IPv6); nothing when `tcp_path` cannot be read.
std::optional<uid_t> loopback_client_owner_in_files(const char* tcp_path, const char* tcp6_path, const TcpEnd& client,
                                                    const TcpEnd& server,
                                                    const std::set<unsigned long>& server_sockets);
// The same from this network namespace's tables, this process's own sockets
// being the server's: for a lookup that already found the kernel's socket
// diagnostics cannot tell.
std::optional<uid_t> loopback_client_owner_in_tables(const TcpEnd& client, const TcpEnd& server);

// What a lookup of a client's owner came to.
struct OwnerLookup {
  bool answered = false;       // false: this way of looking cannot tell here
  std::optional<uid_t> owner;  // when answered: the owner, or nothing to trust
};
// The owner by one exact lookup of the client's socket in the kernel's
// socket diagnostics (netlink), whose cost does not grow with the number of
// connections. The same rules as the tables': established, the client's end
// local, never a socket of this process. Not answered where the kernel
// offers no such lookup for TCP.
OwnerLookup diagnosed_client_owner(const TcpEnd& client, const TcpEnd& server);

// The same from this network namespace, this process's own sockets being
// the server's: by the diagnostics, else from the tables row by row.
std::optional<uid_t> loopback_client_owner(const TcpEnd& client, const TcpEnd& server);

// The user of the sockets listening for 127.0.0.1:<port>, when there is at
// least one and all are one user's: by the diagnostics (a dump of that
// port's listeners alone), else from the tables row by row.
std::optional<uid_t> loopback_listener_owner(uint16_t port);
// The same from these files alone (`tcp6_path` may be missing).
std::optional<uid_t> loopback_listener_owner_in_files(const char* tcp_path, const char* tcp6_path, uint16_t port);

// The user a connection of ours from `local` to `peer` (on 127.0.0.1)
// reaches: the owner of the socket at its far end, accepted or not yet
// (loopback_client_owner with the ends swapped). While the far side still
// holds it as a request (during the handshake, or at a listener that defers
// its accept until data arrives) it becomes a listener's or nobody's, so
// then the owner of the port's listeners. Nothing when that cannot be told.
std::optional<uid_t> loopback_far_end_owner(const TcpEnd& peer, const TcpEnd& local);

}  // namespace brixel
