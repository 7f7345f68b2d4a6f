// `brixel lint`: board-level checks of the built circuit.json.
#pragma once

#include <string>

#include "cli_args.h"
#include "common/error.h"

namespace brixel {

// Findings, not checks: a check may add several results.
struct LintTally {
  unsigned passed = 0;
  unsigned failed = 0;
};

Status run_lint(const LintArgs& args);

// Fixed-point with `decimals` digits; a negative zero keeps its sign.
std::string format_fixed(double value, int decimals);

}  // namespace brixel
