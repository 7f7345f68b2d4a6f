// The command tree of brixel and the parse of the process arguments into Cli.
#pragma once

#include "cli_args.h"

namespace brixel {

// Returns only with a valid command line: help, version and usage errors
// print and end the process (status 0 or 2).
Cli parse_cli(int argc, char** argv);

}  // namespace brixel
