// `brixel lint`: board-level checks of the built circuit.json.
#pragma once

#include "cli/board/lint_finding.h"
#include "cli/cli_args.h"
#include "common/error.h"

namespace brixel {

Status run_lint(const LintArgs& args);

}  // namespace brixel
