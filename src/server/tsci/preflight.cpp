/*
 * Finds the tsci dev processes that an earlier run left behind for this project and stops them.
 * The sweep walks /proc, matches each process's arguments or working directory against the
 * project, and spares those whose likely parent is a preview still running. What remains is
 * collected first and signalled after the walk: SIGTERM, a wait of up to two seconds, then SIGKILL
 * for the survivors. Processes that vanish during the walk are passed over.
 */
#include "server/tsci/preflight.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>

#include "common/lock_file.h"
#include "common/process.h"
#include "common/project_layout.h"
#include "common/utf8.h"

namespace brixel {
namespace {

void say(const std::string& line) {
  std::string out = line + "\n";
  std::fwrite(out.data(), 1, out.size(), stderr);
}

// The path's components without empty ones, so "/a/b/" equals "/a/b".
std::vector<std::string> components(const std::filesystem::path& p) {
  std::vector<std::string> out;
  for (const auto& part : p) {
    if (!part.empty()) out.push_back(part.string());
  }
  return out;
}

// The project path inside an argument, as whole components: at the start of
// the argument or after "=", and ending at the argument's end or a "/".
bool names_project(std::string_view arg, std::string_view project) {
  if (project.empty()) return false;
  for (size_t at = arg.find(project); at != std::string_view::npos; at = arg.find(project, at + 1)) {
    const size_t end = at + project.size();
    // With project "/w/a", "--dir=/w/a/src" matches at 6, after "=" and before "/". "/w/ab" fails
    // on its end and "/old/w/a" on its start.
    const bool starts = at == 0 || arg[at - 1] == '=';
    const bool ends = end == arg.size() || arg[end] == '/' || project.back() == '/';
    if (starts && ends) return true;
  }
  return false;
}

std::optional<std::vector<std::string>> read_cmdline(const std::string& pid, const ProcFileReader& read_proc_file) {
  auto read = read_proc_file("/proc/" + pid + "/cmdline");
  if (!read) return std::nullopt;
  const std::string& bytes = *read;
  std::vector<std::string> args;
  size_t start = 0;
  // Arguments end in NUL, and empty ones are dropped. For "bun\0dev\0" the NULs at 3 and 7 give
  // two arguments; the pass from 8 adds nothing and moves start to 9, which ends the loop.
  while (start <= bytes.size()) {
    size_t nul = bytes.find('\0', start);
    if (nul == std::string::npos) nul = bytes.size();
    if (nul > start) args.push_back(utf8_lossy(std::string_view(bytes).substr(start, nul - start)));
    start = nul + 1;
  }
  return args;
}

// Signal 0 delivers nothing and only tests the pid. The result is also false for a process this
// user may not signal, and true for a zombie not yet reaped.
bool alive(pid_t pid) { return kill(pid, 0) == 0; }

struct ProcStat {
  pid_t parent = 0;
  pid_t session = 0;
};

// From /proc/<pid>/stat: "pid (comm) state ppid pgrp session ...", where comm
// may hold blanks and parentheses.
std::optional<ProcStat> read_stat(const std::string& pid, const ProcFileReader& read_proc_file) {
  auto stat = read_proc_file("/proc/" + pid + "/stat");
  if (!stat) return std::nullopt;
  const size_t close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  ProcStat out;
  pid_t pgrp = 0;
  char state = 0;
  // Parsing starts after the last ")", so " S 17 42 42" gives parent 17 and session 42 whatever
  // the name holds.
  if (std::sscanf(stat->c_str() + close + 1, " %c %d %d %d", &state, &out.parent, &pgrp, &out.session) != 4)
    return std::nullopt;
  return out;
}

// The processes a preview would be the parent of: the tsci dev's own parent
// and, for a launcher in front of bun, the parent of its session's leader.
std::vector<pid_t> possible_owners(const std::string& pid, const ProcFileReader& read_proc_file) {
  std::vector<pid_t> out;
  const auto stat = read_stat(pid, read_proc_file);
  if (!stat) return out;
  out.push_back(stat->parent);
  // A session's id is its leader's pid. If tsci dev leads its own session the same parent is
  // listed twice, and if the leader has exited only the direct parent remains.
  if (auto leader = read_stat(std::to_string(stat->session), read_proc_file)) out.push_back(leader->parent);
  return out;
}

// Whether the process runs brixel: the very file this process runs (the
// same build), or any file named "brixel" (another build or install).
bool runs_brixel(pid_t pid) {
  const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
  struct stat theirs;
  struct stat ours;
  // stat follows the link to the running file, so equal device and inode identify the same build
  // under any name.
  if (stat(exe.c_str(), &theirs) == 0 && stat("/proc/self/exe", &ours) == 0 && theirs.st_dev == ours.st_dev &&
      theirs.st_ino == ours.st_ino)
    return true;
  std::error_code err;
  std::string target = std::filesystem::read_symlink(exe, err).string();
  if (err) return false;
  // The kernel's mark of a file replaced since it was started (a rebuild).
  constexpr std::string_view kDeleted = " (deleted)";
  if (target.ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
  return std::filesystem::path(target).filename() == "brixel";
}

}  // namespace

bool is_project_tsci_dev(const std::vector<std::string>& args, const std::filesystem::path& project_dir,
                         const std::function<std::optional<std::filesystem::path>()>& cwd) {
  if (args.empty()) return false;
  const std::string& first = args.front();
  const size_t slash = first.rfind('/');
  const std::string_view base =
      slash == std::string::npos ? std::string_view(first) : std::string_view(first).substr(slash + 1);
  if (base != "bun") return false;
  bool has_tsci = false;
  bool has_dev = false;
  for (const auto& a : args) {
    // The tsci path may sit anywhere inside an argument, but "dev" must be a whole one: "--dev"
    // does not count.
    has_tsci = has_tsci || a.find(kProjectTsci) != std::string::npos;
    has_dev = has_dev || a == "dev";
  }
  if (!has_tsci || !has_dev) return false;
  const std::string project = utf8_lossy(project_dir.native());
  for (const auto& a : args) {
    if (names_project(a, project)) return true;
  }
  // Asked last, since it reads a link in /proc. The directory must equal the project's; unlike in
  // an argument, a folder below it does not match.
  auto dir = cwd();
  return dir && components(*dir) == components(project_dir);
}

bool owned_by_live_preview(pid_t parent, pid_t self, const std::vector<int32_t>& lock_pids) {
  // A parent of 1 or less means an orphan taken over by init, or no visible parent. A child of
  // this very process does not count as owned either, so the sweep has to run before this process
  // starts its own tsci dev.
  if (parent <= 1 || parent == self || !alive(parent)) return false;
  return runs_brixel(parent) || std::find(lock_pids.begin(), lock_pids.end(), parent) != lock_pids.end();
}

void kill_stale_tsci_dev(const std::filesystem::path& project_dir, const ProcFileReader& read_proc_file) {
  DIR* proc = opendir("/proc");
  if (!proc) return;
  const pid_t self = getpid();
  std::vector<pid_t> found;
  std::optional<std::vector<int32_t>> lock_pids;  // read once, at the first match
  while (dirent* entry = readdir(proc)) {
    const std::string name = entry->d_name;
    int32_t pid = 0;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // The whole name must be a number, which skips entries such as "self" and "meminfo".
    if (ec != std::errc() || end != name.data() + name.size() || pid == self) continue;
    auto args = read_cmdline(name, read_proc_file);
    if (!args) continue;
    auto cwd = [&name]() -> std::optional<std::filesystem::path> {
      std::error_code err;
      auto target = std::filesystem::read_symlink("/proc/" + name + "/cwd", err);
      if (err) return std::nullopt;
      return target;
    };
    if (!is_project_tsci_dev(*args, project_dir, cwd)) continue;
    // Reading the locks is put off until a process matches, so a sweep that finds nothing never
    // reads them.
    if (!lock_pids) lock_pids = pids_named_by_locks();
    const auto owners = possible_owners(name, read_proc_file);
    if (std::any_of(owners.begin(), owners.end(),
                    [&](pid_t owner) { return owned_by_live_preview(owner, self, *lock_pids); }))
      continue;
    found.push_back(pid);
  }
  closedir(proc);
  if (found.empty()) return;

  say("brixel: found " + std::to_string(found.size()) +
      " stale tsci dev process(es) from a prior run \xE2\x80\x94 cleaning up...");
  for (pid_t pid : found) {
    kill(pid, SIGTERM);
    say("brixel: pre-flight SIGTERM sent to stale tsci dev PID " + std::to_string(pid));
  }
  // Ten rounds of 200 ms give the processes two seconds to exit, and the sweep returns as soon as
  // none is left.
  for (int round = 0; round < 10; ++round) {
    sleep_for(std::chrono::milliseconds(200));
    bool any = false;
    for (pid_t pid : found) any = any || alive(pid);
    if (!any) return;
  }
  for (pid_t pid : found) {
    // Tested again so that only those that outlasted SIGTERM are killed and reported.
    if (!alive(pid)) continue;
    kill(pid, SIGKILL);
    say("brixel: pre-flight SIGKILL sent to stubborn tsci dev PID " + std::to_string(pid));
  }
}

}  // namespace brixel
