// Lint check: schematic symbols stacked on top of each other.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "cli/board/lint_finding.h"

namespace brixel {

struct SchematicBox {
  std::string name;
  double x = 0, y = 0;
  double width = 1.0, height = 1.0;  // each at least 0.2
};

struct SchematicOverlap {
  std::string first;
  std::string second;
  double ratio = 0;  // overlap area over the smaller box, in (0.25, 1]
};

std::vector<SchematicBox> schematic_boxes(const nlohmann::json& elements);

// Pairs overlapping by more than a quarter, largest ratio first (stable).
std::vector<SchematicOverlap> schematic_overlaps(const std::vector<SchematicBox>& boxes);

// One pass, or one failure with the worst pairs as details and two hints.
LintFindings check_schematic_overlap(const nlohmann::json& elements);

}  // namespace brixel
