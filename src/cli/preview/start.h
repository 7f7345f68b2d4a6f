// `brixel start <project>`: the long-running preview.
#pragma once

#include <string>

#include "cli/cli_args.h"
#include "common/error.h"

namespace brixel {

// Returns an error only for the checks before anything runs beside it (the
// project, the tools, the port, the lock). From then on it ends the process itself: with status 0
// on Ctrl-C, the shutdown route or a stopped listener, and as main would (the
// "Error:" lines, status 1) when a later step fails; SIGTERM, SIGHUP and
// SIGQUIT end it by that signal. No end it can catch leaves its token file.
Status run_start(const StartArgs& args);

// The delayed quote request, run by `sh -c`.
std::string auto_quote_command(const std::string& project_dir_text);

}  // namespace brixel
