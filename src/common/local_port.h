// Local TCP ports on 127.0.0.1: whether one is free, and which process
// holds the socket that listens on it (from /proc, in our network namespace).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace brixel {

// True when 127.0.0.1:<port> cannot be bound because a socket holds it
// (a listener there or on a wildcard address; TIME_WAIT leftovers do not count).
bool loopback_port_in_use(uint16_t port);

// The inodes of the listening sockets that take connections to
// 127.0.0.1:<port>, from the texts of /proc/net/tcp and /proc/net/tcp6
// (127.0.0.1, 0.0.0.0, :: and ::ffff:127.0.0.1 listeners).
std::vector<unsigned long> loopback_listener_inodes(std::string_view proc_net_tcp,
                                                    std::string_view proc_net_tcp6, uint16_t port);

// Whether the process holds every socket listening for 127.0.0.1:<port>, and
// there is at least one. Anything unreadable counts as no.
bool process_listens_on_loopback_port(pid_t pid, uint16_t port);

// The same for the processes of a session together: a program started as a
// session leader may listen from a process it started (a launcher in front
// of the real program).
bool session_listens_on_loopback_port(pid_t session, uint16_t port);

// The user that owns the client's socket of an established loopback
// connection from <client_port> to <server_port>, read from the texts of
// /proc/net/tcp and /proc/net/tcp6; nothing when no such row is there.
std::optional<uid_t> loopback_client_owner(std::string_view proc_net_tcp, std::string_view proc_net_tcp6,
                                           uint16_t client_port, uint16_t server_port);
// The same from this network namespace's own tables.
std::optional<uid_t> loopback_client_owner(uint16_t client_port, uint16_t server_port);

}  // namespace brixel
