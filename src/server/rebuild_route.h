// The page's re-run button: rebuild the board.
#pragma once

#include <filesystem>

#include "server/route.h"

namespace brixel {

struct RerunFlags {
  bool clean = false;  // the query holds clean=1
  bool fast = false;   // the query holds fast=1: no GLB
};
RerunFlags rerun_flags(const Request& request);

// `<bun> <project>/node_modules/.bin/tsci build lib/index.tsx --svgs [--glbs]`
// in the project, output discarded; waits for it and reports nothing.
void run_tsci_build(std::filesystem::path project_dir, bool fast);

Status serve_rerun(ServerState& state, const Request& request, Reply& reply);  // POST "/rerun"

}  // namespace brixel
