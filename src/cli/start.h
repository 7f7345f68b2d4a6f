// `brixel start <project>`: the long-running preview.
#pragma once

#include <string>

#include "cli_args.h"
#include "common/error.h"

namespace brixel {

// Does not return in normal operation: Ctrl-C and the shutdown route end the
// process. Returns an error when a step fails.
Status run_start(const StartArgs& args);

// The delayed quote request, run by `sh -c`.
std::string auto_quote_command(const std::string& project_dir_text);

}  // namespace brixel
