#include "common/local_port.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "common/file_read.h"

namespace brixel {
namespace {

constexpr std::string_view kListenState = "0A";

// The next blank-separated field of `line` from `at` on, `at` moved past
// it; empty when none is left.
std::string_view next_field(std::string_view line, size_t& at) {
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  const size_t start = at;
  while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
  return line.substr(start, at - start);
}

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> out;
  size_t at = 0;
  for (std::string_view f; !(f = next_field(line, at)).empty();) out.push_back(f);
  return out;
}

template <class T>
bool parse_hex(std::string_view text, T& out) {
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out, 16);
  return ec == std::errc() && ptr == text.data() + text.size();
}

// The fields of a /proc/net/tcp row up to the inode: "sl local rem st
// tx:rx tr:when retrnsmt uid timeout inode ..."; false for a row too short.
using RowFields = std::array<std::string_view, 10>;
bool fields_of_row(std::string_view line, RowFields& f) {
  size_t at = 0;
  for (auto& field : f) {
    field = next_field(line, at);
    if (field.empty()) return false;
  }
  return true;
}

// Each row of a table's text, the heading left out.
template <class OnRow>
void for_each_row(std::string_view table, OnRow&& on_row) {
  size_t at = table.find('\n');  // the heading
  RowFields f;
  while (at != std::string_view::npos && at < table.size()) {
    const size_t end = table.find('\n', at + 1);
    const std::string_view line = table.substr(at + 1, end == std::string_view::npos ? end : end - at - 1);
    at = end;
    if (fields_of_row(line, f)) on_row(f);
  }
}

// The same read from a file piece by piece into a buffer of fixed size; a
// line longer than the buffer (the kernel writes none) is left out. False
// when the file cannot be opened or read to its end.
constexpr size_t kTableBufferBytes = 32 * 1024;
template <class OnRow>
bool for_each_row_of_file(const char* path, OnRow&& on_row) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<char> buffer(kTableBufferBytes);
  size_t held = 0;
  bool heading = true;
  bool overlong = false;  // dropping the rest of a line that filled the buffer
  RowFields f;
  auto line_done = [&](std::string_view line) {
    if (overlong) {
      overlong = false;
    } else if (heading) {
      heading = false;
    } else if (fields_of_row(line, f)) {
      on_row(f);
    }
  };
  bool ok = true;
  for (;;) {
    const ssize_t n = read(fd, buffer.data() + held, buffer.size() - held);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    held += static_cast<size_t>(n);
    const std::string_view text(buffer.data(), held);
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string_view::npos; start = nl + 1)
      line_done(text.substr(start, nl - start));
    held -= start;
    std::memmove(buffer.data(), buffer.data() + start, held);
    if (held == buffer.size()) {
      overlong = true;
      held = 0;
    }
  }
  if (ok && held > 0) line_done(std::string_view(buffer.data(), held));
  close(fd);
  return ok;
}

// An "address:port" field of /proc/net/tcp (eight hex digits) or tcp6 (32).
// The kernel prints each 32-bit word of an address as a native integer, so
// the word's bytes in memory are the address's bytes in order.
std::optional<TcpEnd> end_of(std::string_view field) {
  const size_t colon = field.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view hex = field.substr(0, colon);
  if (hex.size() != 8 && hex.size() != 32) return std::nullopt;
  TcpEnd end = ipv4_end(0, 0);
  uint8_t* at = hex.size() == 8 ? end.address.data() + 12 : end.address.data();
  for (size_t k = 0; k < hex.size() / 8; ++k) {
    uint32_t word = 0;
    if (!parse_hex(hex.substr(k * 8, 8), word)) return std::nullopt;
    std::memcpy(at + k * 4, &word, 4);
  }
  if (!parse_hex(field.substr(colon + 1), end.port)) return std::nullopt;
  return end;
}

template <class T>
std::optional<T> decimal_field(std::string_view field) {
  T value{};
  auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (ec != std::errc() || ptr != field.data() + field.size()) return std::nullopt;
  return value;
}

// A listener for 127.0.0.1: on it, on 0.0.0.0, or an IPv6 one on :: or
// ::ffff:127.0.0.1.
bool takes_loopback(const TcpEnd& listener, bool v6) {
  if (listener.address == ipv4_end(INADDR_LOOPBACK, 0).address) return true;
  return listener.address == (v6 ? TcpEnd{}.address : ipv4_end(INADDR_ANY, 0).address);
}

// Listeners for 127.0.0.1:<port> among a table's rows.
auto listener_collector(uint16_t port, bool v6, std::vector<unsigned long>& out) {
  return [port, v6, &out](const RowFields& f) {
    if (f[3] != kListenState) return;
    const auto end = end_of(f[1]);
    const auto inode = decimal_field<unsigned long>(f[9]);
    if (end && end->port == port && takes_loopback(*end, v6) && inode) out.push_back(*inode);
  };
}

constexpr std::string_view kEstablishedState = "01";

// The rows of one connection seen from its client: established, the
// client's end local and the server's remote. A 4-tuple has one such socket;
// more than a few rows are no one to trust.
class ClientRows {
 public:
  ClientRows(const TcpEnd& client, const TcpEnd& server) : client_(client), server_(server) {}

  void operator()(const RowFields& f) {
    if (f[3] != kEstablishedState || end_of(f[1]) != client_ || end_of(f[2]) != server_) return;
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

constexpr const char* kProcNetTcp = "/proc/net/tcp";
constexpr const char* kProcNetTcp6 = "/proc/net/tcp6";

// The socket inodes among the process's open descriptors.
std::set<unsigned long> socket_inodes_of(pid_t pid) {
  std::set<unsigned long> out;
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* fds = opendir(dir.c_str());
  if (!fds) return out;
  while (dirent* entry = readdir(fds)) {
    if (entry->d_name[0] == '.') continue;
    char target[64];
    ssize_t n = readlink((dir + "/" + entry->d_name).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    std::string_view link(target, static_cast<size_t>(n));
    if (!link.starts_with("socket:[") || !link.ends_with("]")) continue;
    link = link.substr(8, link.size() - 9);
    unsigned long inode = 0;
    if (std::from_chars(link.data(), link.data() + link.size(), inode).ec == std::errc()) out.insert(inode);
  }
  closedir(fds);
  return out;
}

// The session id from /proc/<pid>/stat: "pid (comm) state ppid pgrp session
// ...", where comm may hold blanks and parentheses.
std::optional<pid_t> session_of(std::string_view pid) {
  auto stat = read_file_bytes("/proc/" + std::string(pid) + "/stat");
  if (!stat) return std::nullopt;
  const size_t close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  const auto f = fields_of(std::string_view(*stat).substr(close + 1));
  pid_t session = 0;
  if (f.size() < 4 || std::from_chars(f[3].data(), f[3].data() + f[3].size(), session).ec != std::errc())
    return std::nullopt;
  return session;
}

std::vector<unsigned long> listeners_of(uint16_t port) {
  std::vector<unsigned long> out;
  if (!for_each_row_of_file(kProcNetTcp, listener_collector(port, false, out))) return {};
  (void)for_each_row_of_file(kProcNetTcp6, listener_collector(port, true, out));
  return out;
}

bool all_held(const std::vector<unsigned long>& listeners, const std::set<unsigned long>& held) {
  return !listeners.empty() &&
         std::all_of(listeners.begin(), listeners.end(), [&](unsigned long inode) { return held.count(inode) > 0; });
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
  for_each_row(proc_net_tcp, listener_collector(port, false, out));
  for_each_row(proc_net_tcp6, listener_collector(port, true, out));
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
  std::set<unsigned long> held;
  DIR* proc = opendir("/proc");
  if (!proc) return false;
  while (dirent* entry = readdir(proc)) {
    std::string_view name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos) continue;
    if (session_of(name) != session) continue;
    pid_t pid = 0;
    std::from_chars(name.data(), name.data() + name.size(), pid);
    held.merge(socket_inodes_of(pid));
  }
  closedir(proc);
  return all_held(listeners, held);
}

TcpEnd ipv4_end(uint32_t address, uint16_t port) {
  TcpEnd end;
  end.address[10] = end.address[11] = 0xFF;
  const uint32_t network = htonl(address);
  std::memcpy(end.address.data() + 12, &network, 4);
  end.port = port;
  return end;
}

std::optional<TcpEnd> tcp_end_of(std::string_view address, uint16_t port) {
  const std::string text(address);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return ipv4_end(ntohl(v4.s_addr), port);
  TcpEnd end;
  if (inet_pton(AF_INET6, text.c_str(), end.address.data()) != 1) return std::nullopt;
  end.port = port;
  return end;
}

std::optional<uid_t> loopback_client_owner(std::string_view proc_net_tcp, std::string_view proc_net_tcp6,
                                           const TcpEnd& client, const TcpEnd& server,
                                           const std::set<unsigned long>& server_sockets) {
  if (client.port == 0) return std::nullopt;
  ClientRows rows(client, server);
  for_each_row(proc_net_tcp, rows);
  for_each_row(proc_net_tcp6, rows);
  return rows.owner(server_sockets);
}

namespace {

// The client's rows from the two files; nothing when the first cannot be read.
std::optional<ClientRows> client_rows_in_files(const char* tcp_path, const char* tcp6_path, const TcpEnd& client,
                                               const TcpEnd& server) {
  ClientRows rows(client, server);
  if (!for_each_row_of_file(tcp_path, std::ref(rows))) return std::nullopt;
  (void)for_each_row_of_file(tcp6_path, std::ref(rows));
  return rows;
}

// One TCP socket as the kernel's diagnostics describe it.
struct DiagnosedSocket {
  uint8_t state = 0;
  uid_t uid = 0;
  unsigned long inode = 0;
  TcpEnd local, remote;
};
enum class Diagnosis { Found, NotFound, CannotTell };

TcpEnd end_of_diag(uint8_t family, const __be32 (&address)[4], __be16 port) {
  if (family == AF_INET) return ipv4_end(ntohl(address[0]), ntohs(port));
  TcpEnd end;
  std::memcpy(end.address.data(), address, 16);
  end.port = ntohs(port);
  return end;
}

bool is_v4_mapped(const TcpEnd& end) {
  return std::all_of(end.address.begin(), end.address.begin() + 10, [](uint8_t b) { return b == 0; }) &&
         end.address[10] == 0xFF && end.address[11] == 0xFF;
}

struct DiagRequest {
  nlmsghdr header;
  inet_diag_req_v2 request;
};

// A socket of the kernel's socket diagnostics; -1 when there is none.
int open_diag_socket() {
  const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return -1;
  const timeval limit{1, 0};  // the kernel answers at once; never wait long on it
  (void)setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return fd;
}

bool send_diag_request(int fd, const DiagRequest& message) {
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  return sendto(fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) ==
         static_cast<ssize_t>(sizeof message);
}

// The socket whose local end is `local` and remote end `remote`, by the
// kernel's exact lookup (a hash probe, not a walk of every socket). The
// kernel answers ENOENT both for no such socket and for no diagnostics of
// TCP, so NotFound is only as good as a lookup that does find something.
Diagnosis diagnose_socket(const TcpEnd& local, const TcpEnd& remote, DiagnosedSocket& out) {
  const int fd = open_diag_socket();
  if (fd < 0) return Diagnosis::CannotTell;
  DiagRequest message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  inet_diag_req_v2& req = message.request;
  req.sdiag_protocol = IPPROTO_TCP;
  req.idiag_states = ~0u;
  req.id.idiag_sport = htons(local.port);
  req.id.idiag_dport = htons(remote.port);
  req.id.idiag_cookie[0] = req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  if (is_v4_mapped(local) && is_v4_mapped(remote)) {
    req.sdiag_family = AF_INET;
    std::memcpy(&req.id.idiag_src[0], local.address.data() + 12, 4);
    std::memcpy(&req.id.idiag_dst[0], remote.address.data() + 12, 4);
  } else {
    req.sdiag_family = AF_INET6;
    std::memcpy(req.id.idiag_src, local.address.data(), 16);
    std::memcpy(req.id.idiag_dst, remote.address.data(), 16);
  }
  Diagnosis result = Diagnosis::CannotTell;
  if (send_diag_request(fd, message)) {
    alignas(nlmsghdr) char answer[4096];
    ssize_t n;
    do n = recv(fd, answer, sizeof answer, 0);
    while (n < 0 && errno == EINTR);
    const auto* h = reinterpret_cast<const nlmsghdr*>(answer);
    for (int left = static_cast<int>(n); n > 0 && NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type == NLMSG_ERROR) {
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
        if (h->nlmsg_len >= NLMSG_LENGTH(sizeof *error) && error->error == -ENOENT) result = Diagnosis::NotFound;
        break;
      }
      if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) break;
      const auto* d = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      out.state = d->idiag_state;
      out.uid = d->idiag_uid;
      out.inode = d->idiag_inode;
      out.local = end_of_diag(d->idiag_family, d->id.idiag_src, d->id.idiag_sport);
      out.remote = end_of_diag(d->idiag_family, d->id.idiag_dst, d->id.idiag_dport);
      result = Diagnosis::Found;
      break;
    }
  }
  close(fd);
  return result;
}

// The TCP listeners of one family on `port` with their owners, by a dump of
// the listening sockets alone, which the kernel filters by port. False when
// the diagnostics cannot tell.
bool diagnosed_listeners(uint8_t family, uint16_t port, std::vector<std::pair<TcpEnd, uid_t>>& out) {
  const int fd = open_diag_socket();
  if (fd < 0) return false;
  DiagRequest message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  message.request.sdiag_family = family;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = 1u << TCP_LISTEN;
  message.request.id.idiag_sport = htons(port);
  message.request.id.idiag_cookie[0] = message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  bool ok = send_diag_request(fd, message);
  bool done = false;
  alignas(nlmsghdr) char answer[16384];
  while (ok && !done) {
    ssize_t n;
    do n = recv(fd, answer, sizeof answer, 0);
    while (n < 0 && errno == EINTR);
    if (n <= 0) break;
    const auto* h = reinterpret_cast<const nlmsghdr*>(answer);
    for (int left = static_cast<int>(n); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type == NLMSG_DONE) {
        done = true;
        break;
      }
      if (h->nlmsg_type == NLMSG_ERROR) {
        ok = false;
        break;
      }
      if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
      const auto* d = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      const TcpEnd end = end_of_diag(d->idiag_family, d->id.idiag_src, d->id.idiag_sport);
      if (d->idiag_state == TCP_LISTEN && end.port == port) out.emplace_back(end, d->idiag_uid);
    }
  }
  close(fd);
  return ok && done;
}

// Listeners for 127.0.0.1:<port> among a table's rows, by their owners.
auto listener_owner_collector(uint16_t port, bool v6, std::vector<std::optional<uid_t>>& out) {
  return [port, v6, &out](const RowFields& f) {
    if (f[3] != kListenState) return;
    const auto end = end_of(f[1]);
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

constexpr std::string_view kSynReceivedState = "03";

// Whether the far end of our connection from `local` to `peer` is still a
// request at its listener (SYN_RECV), not yet a socket of its own.
bool far_end_pending(const TcpEnd& peer, const TcpEnd& local) {
  DiagnosedSocket found;
  switch (diagnose_socket(peer, local, found)) {
    case Diagnosis::Found:
      return found.state == TCP_SYN_RECV && found.local == peer && found.remote == local;
    case Diagnosis::NotFound: {
      // Believed only when the same lookup finds our end.
      DiagnosedSocket ours;
      if (diagnose_socket(local, peer, ours) == Diagnosis::Found) return false;
      break;
    }
    case Diagnosis::CannotTell:
      break;
  }
  bool pending = false;
  auto row = [&](const RowFields& f) {
    if (f[3] == kSynReceivedState && end_of(f[1]) == peer && end_of(f[2]) == local) pending = true;
  };
  if (!for_each_row_of_file(kProcNetTcp, row)) return false;
  (void)for_each_row_of_file(kProcNetTcp6, row);
  return pending;
}

}  // namespace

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
  if (!for_each_row_of_file(tcp_path, listener_owner_collector(port, false, owners))) return std::nullopt;
  (void)for_each_row_of_file(tcp6_path, listener_owner_collector(port, true, owners));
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
    case Diagnosis::CannotTell:
      return {};
    case Diagnosis::NotFound: {
      // Believed only when the same lookup finds the server's end, ours.
      DiagnosedSocket ours;
      if (diagnose_socket(server, client, ours) == Diagnosis::Found) return {true, std::nullopt};
      return {};
    }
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
