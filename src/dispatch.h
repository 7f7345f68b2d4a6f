// Runs the handler of the parsed subcommand.
#pragma once

#include "cli/cli_args.h"
#include "common/error.h"

namespace brixel {

Status dispatch(const Cli& cli);

// Parses argv, dispatches, and prints a failure as "Error: ..." (status 1).
int run_cli(int argc, char** argv);

}  // namespace brixel
