#include "common/local_port.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <set>
#include <utility>

#include "common/proc_net_tcp.h"
#include "common/socket_diag.h"
#include "common/socket_inodes.h"

namespace brixel {
namespace {

// A listener for 127.0.0.1: on it, on 0.0.0.0, or an IPv6 one on :: or
// ::ffff:127.0.0.1.
bool takes_loopback(const TcpEnd& listener, bool v6) {
  if (listener.address == ipv4_end(INADDR_LOOPBACK, 0).address) return true;
  return listener.address == (v6 ? TcpEnd{}.address : ipv4_end(INADDR_ANY, 0).address);
}

// Listeners for 127.0.0.1:<port> among a table's rows.
TcpRowCallback listener_collector(uint16_t port, bool v6, std::vector<unsigned long>& out) {
  return [port, v6, &out](const TcpRow& f) {
    if (f[3] != kListenState) return;
    const auto end = tcp_row_end(f[1]);
    const auto inode = decimal_field<unsigned long>(f[9]);
    if (end && end->port == port && takes_loopback(*end, v6) && inode) out.push_back(*inode);
  };
}

// The rows of one connection seen from its client: established, the
// client's end local and the server's remote. A 4-tuple has one such socket;
// more than a few rows are no one to trust.
class ClientRows {
 public:
  ClientRows(const TcpEnd& client, const TcpEnd& server) : client_(client), server_(server) {}

  void operator()(const TcpRow& f) {
    if (f[3] != kEstablishedState || tcp_row_end(f[1]) != client_ || tcp_row_end(f[2]) != server_) return;
    if (rows_.size() == kMaxRows) {
      untrusted_ = true;
      return;
    }
    rows_.push_back({decimal_field<unsigned long>(f[9]), decimal_field<uid_t>(f[7])});
  }

  // The one owner of the rows, leaving out the server's own sockets.
  std::optional<uid_t> owner(const std::set<unsigned long>& server_sockets) const {
    if (untrusted_) return std::nullopt;
    std::optional<uid_t> owner;
    for (const auto& [inode, uid] : rows_) {
      if (inode && server_sockets.count(*inode)) continue;
      // A matching row without a readable owner, or two owners: nobody to trust.
      if (!uid || (owner && *owner != *uid)) return std::nullopt;
      owner = uid;
    }
    return owner;
  }

 private:
  static constexpr size_t kMaxRows = 8;
  struct Row {
    std::optional<unsigned long> inode;
    std::optional<uid_t> uid;
  };
  TcpEnd client_, server_;
  std::vector<Row> rows_;
  bool untrusted_ = false;
};

std::vector<unsigned long> listeners_of(uint16_t port) {
  std::vector<unsigned long> out;
  if (!for_each_tcp_row_of_file(kProcNetTcp, listener_collector(port, false, out))) return {};
  (void)for_each_tcp_row_of_file(kProcNetTcp6, listener_collector(port, true, out));
  return out;
}

bool all_held(const std::vector<unsigned long>& listeners, const std::set<unsigned long>& held) {
  return !listeners.empty() &&
         std::all_of(listeners.begin(), listeners.end(), [&](unsigned long inode) { return held.count(inode) > 0; });
}

// The client's rows from the two files; nothing when the first cannot be read.
std::optional<ClientRows> client_rows_in_files(const char* tcp_path, const char* tcp6_path, const TcpEnd& client,
                                               const TcpEnd& server) {
  ClientRows rows(client, server);
  if (!for_each_tcp_row_of_file(tcp_path, std::ref(rows))) return std::nullopt;
  (void)for_each_tcp_row_of_file(tcp6_path, std::ref(rows));
  return rows;
}

// Listeners for 127.0.0.1:<port> among a table's rows, by their owners.
TcpRowCallback listener_owner_collector(uint16_t port, bool v6, std::vector<std::optional<uid_t>>& out) {
  return [port, v6, &out](const TcpRow& f) {
    if (f[3] != kListenState) return;
    const auto end = tcp_row_end(f[1]);
    if (end && end->port == port && takes_loopback(*end, v6)) out.push_back(decimal_field<uid_t>(f[7]));
  };
}

// The one user of them all; nothing for none, an unknown one, or two.
std::optional<uid_t> one_owner(const std::vector<std::optional<uid_t>>& owners) {
  if (owners.empty()) return std::nullopt;
  for (const auto& owner : owners) {
    if (!owner || *owner != *owners.front()) return std::nullopt;
  }
  return owners.front();
}

// Whether the far end of our connection from `local` to `peer` is still a
// request at its listener (SYN_RECV), not yet a socket of its own.
bool far_end_pending(const TcpEnd& peer, const TcpEnd& local) {
  DiagnosedSocket found;
  switch (diagnose_socket(peer, local, found)) {
    case Diagnosis::Found:
      return found.state == TCP_SYN_RECV && found.local == peer && found.remote == local;
    case Diagnosis::NotFound:
      return false;
    case Diagnosis::CannotTell:
      break;
  }
  bool pending = false;
  auto row = [&](const TcpRow& f) {
    if (f[3] == kSynReceivedState && tcp_row_end(f[1]) == peer && tcp_row_end(f[2]) == local) pending = true;
  };
  if (!for_each_tcp_row_of_file(kProcNetTcp, row)) return false;
  (void)for_each_tcp_row_of_file(kProcNetTcp6, row);
  return pending;
}

}  // namespace

bool loopback_port_in_use(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int on = 1;
  (void)setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool taken = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno == EADDRINUSE;
  close(fd);
  return taken;
}

std::vector<unsigned long> loopback_listener_inodes(std::string_view proc_net_tcp, std::string_view proc_net_tcp6,
                                                    uint16_t port) {
  std::vector<unsigned long> out;
  for_each_tcp_row(proc_net_tcp, listener_collector(port, false, out));
  for_each_tcp_row(proc_net_tcp6, listener_collector(port, true, out));
  return out;
}

bool process_listens_on_loopback_port(pid_t pid, uint16_t port) {
  if (pid <= 0) return false;
  return all_held(listeners_of(port), socket_inodes_of(pid));
}

bool session_listens_on_loopback_port(pid_t session, uint16_t port) {
  if (session <= 0) return false;
  const auto listeners = listeners_of(port);
  if (listeners.empty()) return false;
  return all_held(listeners, session_socket_inodes(session));
}

std::optional<uid_t> loopback_client_owner(std::string_view proc_net_tcp, std::string_view proc_net_tcp6,
                                           const TcpEnd& client, const TcpEnd& server,
                                           const std::set<unsigned long>& server_sockets) {
  if (client.port == 0) return std::nullopt;
  ClientRows rows(client, server);
  for_each_tcp_row(proc_net_tcp, std::ref(rows));
  for_each_tcp_row(proc_net_tcp6, std::ref(rows));
  return rows.owner(server_sockets);
}

std::optional<uid_t> loopback_listener_owner(uint16_t port) {
  std::vector<std::optional<uid_t>> owners;
  std::vector<std::pair<TcpEnd, uid_t>> v4, v6;
  if (diagnosed_listeners(AF_INET, port, v4) && diagnosed_listeners(AF_INET6, port, v6)) {
    for (const auto& [end, uid] : v4)
      if (takes_loopback(end, false)) owners.push_back(uid);
    for (const auto& [end, uid] : v6)
      if (takes_loopback(end, true)) owners.push_back(uid);
    return one_owner(owners);
  }
  return loopback_listener_owner_in_files(kProcNetTcp, kProcNetTcp6, port);
}

std::optional<uid_t> loopback_listener_owner_in_files(const char* tcp_path, const char* tcp6_path, uint16_t port) {
  std::vector<std::optional<uid_t>> owners;
  if (!for_each_tcp_row_of_file(tcp_path, listener_owner_collector(port, false, owners))) return std::nullopt;
  (void)for_each_tcp_row_of_file(tcp6_path, listener_owner_collector(port, true, owners));
  return one_owner(owners);
}

std::optional<uid_t> loopback_far_end_owner(const TcpEnd& peer, const TcpEnd& local) {
  if (const auto owner = loopback_client_owner(peer, local)) return owner;
  // Until the listener makes a socket of the connection, whatever reaches
  // it is the listener's.
  if (peer.address != ipv4_end(INADDR_LOOPBACK, 0).address || !far_end_pending(peer, local)) return std::nullopt;
  return loopback_listener_owner(peer.port);
}

std::optional<uid_t> loopback_client_owner_in_files(const char* tcp_path, const char* tcp6_path, const TcpEnd& client,
                                                    const TcpEnd& server,
                                                    const std::set<unsigned long>& server_sockets) {
  if (client.port == 0) return std::nullopt;
  auto rows = client_rows_in_files(tcp_path, tcp6_path, client, server);
  return rows ? rows->owner(server_sockets) : std::nullopt;
}

std::optional<uid_t> loopback_client_owner_in_tables(const TcpEnd& client, const TcpEnd& server) {
  if (client.port == 0) return std::nullopt;
  auto rows = client_rows_in_files(kProcNetTcp, kProcNetTcp6, client, server);
  if (!rows) return std::nullopt;
  // Read after the tables, so that each of their sockets we still hold is here.
  return rows->owner(socket_inodes_of(getpid()));
}

OwnerLookup diagnosed_client_owner(const TcpEnd& client, const TcpEnd& server) {
  if (client.port == 0) return {true, std::nullopt};
  DiagnosedSocket found;
  switch (diagnose_socket(client, server, found)) {
    case Diagnosis::Found:
      break;
    case Diagnosis::NotFound:
      return {true, std::nullopt};
    case Diagnosis::CannotTell:
      return {};
  }
  if (found.state != TCP_ESTABLISHED || found.local != client || found.remote != server) return {true, std::nullopt};
  // A socket of our own user may still be one this process holds.
  if (found.uid == geteuid() && socket_inodes_of(getpid()).count(found.inode)) return {true, std::nullopt};
  return {true, found.uid};
}

std::optional<uid_t> loopback_client_owner(const TcpEnd& client, const TcpEnd& server) {
  if (client.port == 0) return std::nullopt;
  if (const OwnerLookup diagnosed = diagnosed_client_owner(client, server); diagnosed.answered) return diagnosed.owner;
  return loopback_client_owner_in_tables(client, server);
}

}  // namespace brixel
