// The command tree of brixel, the parse of the process arguments into Cli,
// and the handler of each subcommand.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "cli/cli_args.h"
#include "cli_parser.h"
#include "common/error.h"

namespace brixel {

// One subcommand: its argument table, how its record is filled from the
// matched values, and the handler that runs it. The handler names the record,
// so a fill that makes another record does not compile.
struct CommandEntry {
  template <class A>
  CommandEntry(CommandSpec command, std::type_identity_t<A> (*read)(const Matches&), Status (*handler)(const A&))
      : spec(std::move(command)),
        fill([read](const Matches& m) -> CliCommand { return read(m); }),
        run([handler](const CliCommand& parsed) { return handler(std::get<A>(parsed)); }) {}

  CommandSpec spec;
  std::function<CliCommand(const Matches&)> fill;
  std::function<Status(const CliCommand&)> run;
};

// The 28 subcommands in CliCommand order, so a variant's index is its row.
// Built once.
const std::vector<CommandEntry>& command_table();

// The root command with the table's subcommands, in the same order. Built once.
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
