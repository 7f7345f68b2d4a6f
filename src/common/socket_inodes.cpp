/*
 * Collects socket inodes from /proc: a process's come from the targets of its descriptor links,
 * and a session's are the union over the processes whose stat file names that session. Processes
 * and descriptors can come and go during the walk, so unreadable entries are skipped and the
 * result is a snapshot.
 */
#include "common/socket_inodes.h"

#include <dirent.h>
#include <unistd.h>

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "common/file_read.h"
#include "common/proc_net_tcp.h"

namespace brixel {
namespace {

// The session id from /proc/<pid>/stat: "pid (comm) state ppid pgrp session
// ...", where comm may hold blanks and parentheses.
std::optional<pid_t> session_of(std::string_view pid) {
  auto stat = read_file_bytes("/proc/" + std::string(pid) + "/stat");
  if (!stat) return std::nullopt;
  // The last parenthesis ends comm even when comm contains some: "7 (a) b) S 1 7 7" is cut after
  // "b)".
  const size_t close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  const auto f = proc_fields(std::string_view(*stat).substr(close + 1));
  pid_t session = 0;
  // Counting from state, the session is the fourth field, at index 3.
  if (f.size() < 4 || std::from_chars(f[3].data(), f[3].data() + f[3].size(), session).ec != std::errc())
    return std::nullopt;
  return session;
}

}  // namespace

std::set<unsigned long> socket_inodes_of(pid_t pid) {
  std::set<unsigned long> out;
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* fds = opendir(dir.c_str());
  if (!fds) return out;
  while (dirent* entry = readdir(fds)) {
    if (entry->d_name[0] == '.') continue;
    char target[64];
    // readlink adds no terminator, so the length has to come from n.
    ssize_t n = readlink((dir + "/" + entry->d_name).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    std::string_view link(target, static_cast<size_t>(n));
    if (!link.starts_with("socket:[") || !link.ends_with("]")) continue;
    // Drops the 8-character prefix and the closing bracket: "socket:[4242]" has 13 characters, so
    // 4 remain from index 8.
    link = link.substr(8, link.size() - 9);
    unsigned long inode = 0;
    if (std::from_chars(link.data(), link.data() + link.size(), inode).ec == std::errc()) out.insert(inode);
  }
  closedir(fds);
  return out;
}

std::set<unsigned long> session_socket_inodes(pid_t session) {
  std::set<unsigned long> held;
  DIR* proc = opendir("/proc");
  if (!proc) return held;
  while (dirent* entry = readdir(proc)) {
    std::string_view name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos) continue;
    // A process that ended meanwhile gives nullopt, which equals no session id.
    if (session_of(name) != session) continue;
    pid_t pid = 0;
    std::from_chars(name.data(), name.data() + name.size(), pid);
    // Processes can share a socket through inherited descriptors; the set keeps its inode once.
    held.merge(socket_inodes_of(pid));
  }
  closedir(proc);
  return held;
}

}  // namespace brixel
