// Lint checks of what the build made of the board: the errors it recorded,
// the traces it routed and the chips it gave no 3D model.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "cli/board/lint_finding.h"

namespace brixel {

// One failure per element whose type ends in "_error", in file order, or
// one pass.
LintFindings check_build_errors(const nlohmann::json& elements);

// One failure when traces were declared and none was routed, else one pass.
LintFindings check_traces(const nlohmann::json& elements);

// One failure naming every placed chip without a cad_component, else one
// pass counting the chips.
LintFindings check_ghost_chips(const nlohmann::json& elements);

}  // namespace brixel
