// The command tree of brixel and the parse of the process arguments into Cli.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli_args.h"
#include "cli_parser.h"

namespace brixel {

// The root command with its 28 subcommands, in declaration order. Built once.
const RootSpec& cli_root_spec();

// The result of parsing a command line: a filled Cli, or what to print and
// the exit status (0 for help and version, 2 for usage errors).
struct CliOutcome {
  std::optional<Cli> cli;
  int status = 0;
  std::string out;
  std::string err;
};

// argv as the process received it, program name first.
CliOutcome parse_command_line(const std::vector<std::string>& argv);

// Returns only with a valid command line: help, version and usage errors
// print and end the process (status 0 or 2).
Cli parse_cli(int argc, char** argv);

}  // namespace brixel
