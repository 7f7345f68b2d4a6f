#include "common/local_port.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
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

// The kernel prints each 32-bit word of an address as a native integer.
bool takes_loopback_v4(uint32_t word) { return word == htonl(INADDR_LOOPBACK) || word == htonl(INADDR_ANY); }

bool takes_loopback_v6(std::string_view hex) {
  if (hex.size() != 32) return false;
  uint32_t w[4];
  for (int k = 0; k < 4; ++k) {
    if (!parse_hex(hex.substr(static_cast<size_t>(k) * 8, 8), w[k])) return false;
  }
  const bool any = w[0] == 0 && w[1] == 0 && w[2] == 0 && w[3] == 0;
  const bool mapped = w[0] == 0 && w[1] == 0 && w[2] == htonl(0xFFFF) && w[3] == htonl(INADDR_LOOPBACK);
  return any || mapped;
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

// The port of an "address:port" field of /proc/net/tcp.
std::optional<uint16_t> port_of(std::string_view field) {
  const size_t colon = field.find(':');
  uint16_t port = 0;
  if (colon == std::string_view::npos || !parse_hex(field.substr(colon + 1), port)) return std::nullopt;
  return port;
}

void collect(std::string_view table, uint16_t port, bool v6, std::vector<unsigned long>& out) {
  for (const auto& f : rows_of(table)) {
    if (f[3] != kListenState || port_of(f[1]) != port) continue;
    const std::string_view address = f[1].substr(0, f[1].find(':'));
    uint32_t v4 = 0;
    const bool takes = v6 ? takes_loopback_v6(address) : (parse_hex(address, v4) && takes_loopback_v4(v4));
    unsigned long inode = 0;
    if (takes && std::from_chars(f[9].data(), f[9].data() + f[9].size(), inode).ec == std::errc())
      out.push_back(inode);
  }
}

constexpr std::string_view kEstablishedState = "01";

std::optional<uid_t> client_owner_in(std::string_view table, uint16_t client_port, uint16_t server_port) {
  for (const auto& f : rows_of(table)) {
    if (f[3] != kEstablishedState || port_of(f[1]) != client_port || port_of(f[2]) != server_port) continue;
    uid_t uid = 0;
    if (std::from_chars(f[7].data(), f[7].data() + f[7].size(), uid).ec == std::errc()) return uid;
  }
  return std::nullopt;
}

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

std::optional<uid_t> loopback_client_owner(std::string_view proc_net_tcp, std::string_view proc_net_tcp6,
                                           uint16_t client_port, uint16_t server_port) {
  if (client_port == 0) return std::nullopt;
  if (auto uid = client_owner_in(proc_net_tcp, client_port, server_port)) return uid;
  return client_owner_in(proc_net_tcp6, client_port, server_port);
}

std::optional<uid_t> loopback_client_owner(uint16_t client_port, uint16_t server_port) {
  auto tables = tcp_tables();
  if (!tables) return std::nullopt;
  return loopback_client_owner(tables->first, tables->second, client_port, server_port);
}

}  // namespace brixel
