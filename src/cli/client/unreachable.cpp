/*
 * Prints the full failure and a hint, then returns only a short tag in its place.
 */
#include "cli/client/unreachable.h"

#include "cli/output/status_line.h"

namespace brixel {

Status report_unreachable(const Error& error) {
  print_error_string("could not reach brixel: " + error.one_line());
  print_hint("start it first with `brixel start <project-dir>`");
  return Error("unreachable");
}

}  // namespace brixel
