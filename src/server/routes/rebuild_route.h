// The page's re-run button: rebuild the board.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/process.h"
#include "server/routes/route.h"

namespace brixel {

struct RerunFlags {
  bool clean = false;  // the query holds clean=1
  bool fast = false;   // the query holds fast=1: no GLB
};
RerunFlags rerun_flags(const Request& request);

// `<bun> <project>/node_modules/.bin/tsci build lib/index.tsx --svgs [--glbs]`
// in the project; waits for it. A failure goes to standard error as
// "[rerun] tsci build failed (exit N)" and the last lines of its output.
// The caller holds the project's build lock. Returns whether it succeeded.
bool run_tsci_build(const std::filesystem::path& project_dir, bool fast);

// The lines printed for a failed build: the headline, then the last lines
// of its standard output and error (blank ones left out).
std::string build_failure_report(const ExitStatus& status, std::string_view out, std::string_view err);

// Starts a rebuild on a detached thread, or, while one runs, leaves one
// follow-up for that thread (a full one if any waiting request wanted the
// GLB). After each successful build the state's `after_rebuild` runs. The
// state must be held by a shared pointer: the thread keeps one.
void request_rebuild(ServerState& state, bool fast);

Status serve_rerun(ServerState& state, const Request& request, Reply& reply);  // POST "/rerun"

}  // namespace brixel
