/*
 * Turns the command line into one handler call and the handler's Status into the exit code.
 */
#include "dispatch.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "cli/output/error_report.h"
#include "cli/output/plain_output.h"
#include "cli/output/status_line.h"
#include "cli_definition.h"

namespace brixel {

// The table's rows must stand in the order of the command variant's alternatives, since index()
// picks the row.
Status dispatch(const Cli& cli) { return command_table()[cli.command.index()].run(cli.command); }

int run_cli(int argc, char** argv) {
  set_colour_override(isatty(1) == 1);
  Cli cli = parse_cli(argc, argv);
  Status status = dispatch(cli);
  if (status.ok()) return 0;
  std::fflush(stdout);
  write_stderr_text(render_error(status.error()));
  return 1;
}

}  // namespace brixel
