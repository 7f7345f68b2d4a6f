#include "common/local_port.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "common/file_read.h"

namespace brixel {
namespace {

constexpr std::string_view kListenState = "0A";

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

template <class T>
bool parse_hex(std::string_view text, T& out) {
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out, 16);
  return ec == std::errc() && ptr == text.data() + text.size();
}

// The rows of a /proc/net/tcp table, each split into its fields: "sl local
// rem st tx:rx tr:when retrnsmt uid timeout inode ..."; rows too short for
// the inode are left out.
std::vector<std::vector<std::string_view>> rows_of(std::string_view table) {
  std::vector<std::vector<std::string_view>> rows;
  size_t at = table.find('\n');  // the heading
  while (at != std::string_view::npos && at < table.size()) {
    size_t end = table.find('\n', at + 1);
    std::string_view line = table.substr(at + 1, end == std::string_view::npos ? end : end - at - 1);
    at = end;
    auto f = fields_of(line);
    if (f.size() >= 10) rows.push_back(std::move(f));
  }
  return rows;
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

void collect(std::string_view table, uint16_t port, bool v6, std::vector<unsigned long>& out) {
  for (const auto& f : rows_of(table)) {
    if (f[3] != kListenState) continue;
    const auto end = end_of(f[1]);
    const auto inode = decimal_field<unsigned long>(f[9]);
    if (end && end->port == port && takes_loopback(*end, v6) && inode) out.push_back(*inode);
  }
}

constexpr std::string_view kEstablishedState = "01";

// This network namespace's /proc/net/tcp and /proc/net/tcp6 (empty without
// IPv6); nothing when the first cannot be read.
std::optional<std::pair<std::string, std::string>> tcp_tables() {
  auto v4 = read_file_bytes("/proc/net/tcp");
  if (!v4) return std::nullopt;
  auto v6 = read_file_bytes("/proc/net/tcp6");
  return std::pair{std::move(*v4), v6 ? std::move(*v6) : std::string()};
}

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
  auto tables = tcp_tables();
  if (!tables) return {};
  return loopback_listener_inodes(tables->first, tables->second, port);
}

bool all_held(const std::vector<unsigned long>& listeners, const std::set<unsigned long>& held) {
  return !listeners.empty() && std::all_of(listeners.begin(), listeners.end(),
                                           [&](unsigned long inode) { return held.count(inode) > 0; });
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

std::vector<unsigned long> loopback_listener_inodes(std::string_view proc_net_tcp,
                                                    std::string_view proc_net_tcp6, uint16_t port) {
  std::vector<unsigned long> out;
  collect(proc_net_tcp, port, false, out);
  collect(proc_net_tcp6, port, true, out);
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

std::optional<uid_t> loopback_client_owner(std::string_view proc_net_tcp, std::string_view proc_net_tcp6,
                                           const TcpEnd& client, const TcpEnd& server,
                                           const std::set<unsigned long>& server_sockets) {
  if (client.port == 0) return std::nullopt;
  std::optional<uid_t> owner;
  for (std::string_view table : {proc_net_tcp, proc_net_tcp6}) {
    for (const auto& f : rows_of(table)) {
      if (f[3] != kEstablishedState || end_of(f[1]) != client || end_of(f[2]) != server) continue;
      const auto inode = decimal_field<unsigned long>(f[9]);
      if (inode && server_sockets.count(*inode)) continue;
      const auto uid = decimal_field<uid_t>(f[7]);
      // A matching row without a readable owner, or two owners: nobody to trust.
      if (!uid || (owner && *owner != *uid)) return std::nullopt;
      owner = uid;
    }
  }
  return owner;
}

std::optional<uid_t> loopback_client_owner(const TcpEnd& client, const TcpEnd& server) {
  if (client.port == 0) return std::nullopt;
  auto tables = tcp_tables();
  if (!tables) return std::nullopt;
  // Read after the tables, so that each of their sockets we still hold is here.
  return loopback_client_owner(tables->first, tables->second, client, server, socket_inodes_of(getpid()));
}

}  // namespace brixel
