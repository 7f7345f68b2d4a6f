// `brixel lint`: board-level checks of the built circuit.json.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "cli/board/lint_finding.h"
#include "cli/cli_args.h"
#include "common/error.h"

namespace brixel {

// A check over the elements of circuit.json.
using LintCheck = LintFindings (*)(const nlohmann::json& elements);

Status run_lint(const LintArgs& args);

}  // namespace brixel
