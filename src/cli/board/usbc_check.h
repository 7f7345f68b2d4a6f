// Lint check: USB-C receptacles must reach forward of their pads and open
// onto a board edge.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "cli/board/lint_finding.h"

namespace brixel {

// source_component elements whose first jlcpcb part number starts with a
// known USB-C receptacle prefix, in file order.
std::vector<const nlohmann::json*> usb_c_source_components(const nlohmann::json& elements);

// One pass or one or two failures per placed, modelled receptacle with pads.
LintFindings check_usb_c_receptacles(const nlohmann::json& elements);

}  // namespace brixel
