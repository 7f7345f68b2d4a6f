// Ends `tsci dev` processes that an earlier run left behind for a project.
#pragma once

#include <sys/types.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/file_read.h"

namespace brixel {

// Reads one file under /proc for the sweep.
using ProcFileReader = std::function<Result<std::string>(const std::filesystem::path&)>;

// Finds every `bun [--preload <guard>] .../node_modules/.bin/tsci dev` of the
// project (by an argument naming the project's path, or by its working
// folder) that no live preview owns, sends SIGTERM, waits up to 2 s for them
// to go and sends SIGKILL to the rest. A live preview is another process
// running brixel, or one named by a lock file of this user: its tsci dev is
// its child (or a child of the session it started) and is spared, whether a
// lock names it or not.
// Progress lines go to standard error; nothing found means no output and no
// pause. Never fails. The processes' command lines and stat lines are read
// through `read_proc_file`.
void kill_stale_tsci_dev(const std::filesystem::path& project_dir,
                         const ProcFileReader& read_proc_file = read_file_bytes);

// Whether a process with these arguments is a tsci dev of the project.
// `cwd` reads the process's working folder; asked only for tsci dev runs.
bool is_project_tsci_dev(const std::vector<std::string>& args, const std::filesystem::path& project_dir,
                         const std::function<std::optional<std::filesystem::path>()>& cwd);

// Whether a tsci dev whose parent is `parent` belongs to a live preview:
// the parent is not `self`, is alive, and runs brixel (this program's file,
// or one named "brixel") or is named in `lock_pids`.
bool owned_by_live_preview(pid_t parent, pid_t self, const std::vector<int32_t>& lock_pids);

}  // namespace brixel
