/*
 * Finds schematic symbols drawn on top of each other and reports them as one lint result. Elements
 * become axis-aligned boxes, each pair of boxes is tested once, and the pairs come back with the
 * worst first. check_schematic_overlap runs both steps and adds one to either passed or failed,
 * however many pairs overlap.
 */
#include "cli/schematic_overlap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>

#include "cli/circuit_json.h"
#include "cli/plain_output.h"
#include "cli/status_line.h"

namespace brixel {
namespace {

using nlohmann::json;
namespace cj = circuit;

// A smaller side is raised to this, so a symbol with no height still has an area to compare.
constexpr double kMinSide = 0.2;
constexpr double kMinOverlap = 0.02;   // per axis, so touching boxes pass
constexpr double kMaxRatio = 0.25;
constexpr size_t kNamesShown = 12;
constexpr size_t kPairsShown = 5;

void write_stderr(const std::string& line) {
  write_stderr_text(line);
}

}  // namespace

std::vector<SchematicBox> schematic_boxes(const json& elements) {
  std::vector<SchematicBox> boxes;
  for (const auto& el : elements) {
    if (!cj::has_type(el, "schematic_component")) continue;
    SchematicBox b;
    const std::string id = cj::text_or(el, "source_component_id", "");
    b.name = id;
    // The first source component with this id decides, even without a name.
    if (const json* src = cj::first_with(elements, "source_component", "source_component_id", id))
      if (const std::string* n = cj::text(*src, "name")) b.name = *n;
    b.x = cj::nested_number(el, "center", "x").value_or(0);
    b.y = cj::nested_number(el, "center", "y").value_or(0);
    // A missing size counts as 1.0, while a given 0.05 becomes 0.2.
    b.width = std::max(cj::nested_number(el, "size", "width").value_or(1.0), kMinSide);
    b.height = std::max(cj::nested_number(el, "size", "height").value_or(1.0), kMinSide);
    boxes.push_back(std::move(b));
  }
  return boxes;
}

std::vector<SchematicOverlap> schematic_overlaps(const std::vector<SchematicBox>& boxes) {
  std::vector<SchematicOverlap> out;
  for (size_t i = 0; i < boxes.size(); ++i) {
    for (size_t j = i + 1; j < boxes.size(); ++j) {
      const SchematicBox& a = boxes[i];
      const SchematicBox& b = boxes[j];
      // Half the summed widths minus the centre distance: two boxes 1 wide and 0.6 apart share
      // 0.4.
      double ox = (a.width + b.width) / 2 - std::abs(a.x - b.x);
      double oy = (a.height + b.height) / 2 - std::abs(a.y - b.y);
      if (!(ox > kMinOverlap && oy > kMinOverlap)) continue;
      // With one box inside another the formula gives more than the smaller side: widths 4 and 1
      // on one centre give 2.5, cut here to 1. That keeps the ratio at 1 or below.
      ox = std::min({ox, a.width, b.width});
      oy = std::min({oy, a.height, b.height});
      // Measured against the smaller box, so a small symbol buried in a large one scores 1. The
      // floor avoids dividing zero by zero for boxes without area.
      double r = ox * oy / std::max(std::min(a.width * a.height, b.width * b.height), 0.000001);
      if (r > kMaxRatio) out.push_back({a.name, b.name, r});
    }
  }
  // Just the first kPairsShown pairs are printed, so the worst must lead; ties keep element order.
  std::stable_sort(out.begin(), out.end(),
                   [](const SchematicOverlap& x, const SchematicOverlap& y) { return x.ratio > y.ratio; });
  return out;
}

void check_schematic_overlap(const json& elements, bool quiet, LintTally& tally) {
  auto boxes = schematic_boxes(elements);
  auto overlaps = schematic_overlaps(boxes);
  if (overlaps.empty()) {
    // quiet drops just this line; failures print regardless.
    if (!quiet)
      print_ok_string("schematic: no overlapping symbols (" + std::to_string(boxes.size()) + " components)");
    ++tally.passed;
    return;
  }
  // A part in several pairs is counted and listed once, in sorted order.
  std::set<std::string> names;
  for (const auto& o : overlaps) {
    names.insert(o.first);
    names.insert(o.second);
  }
  std::string listed;
  size_t n = 0;
  for (const auto& name : names) {
    if (n == kNamesShown) break;
    if (n++) listed += ", ";
    listed += name;
  }
  // With 15 names, 12 are listed and this adds "(+3 more)".
  if (names.size() > kNamesShown) listed += " (+" + std::to_string(names.size() - kNamesShown) + " more)";
  print_error_string("schematic: " + std::to_string(names.size()) +
                     " component(s) overlap \xE2\x80\x94 symbols stacked / unreadable: " + listed);
  for (size_t i = 0; i < overlaps.size() && i < kPairsShown; ++i) {
    char pct[64];
    std::snprintf(pct, sizeof pct, "%.0f", overlaps[i].ratio * 100);
    write_stderr("      " + overlaps[i].first + " \xE2\xA8\xAF " + overlaps[i].second + "  (" + pct +
                 "% overlap)\n");
  }
  print_hint("Give each overlapping part explicit schematic coords (schX / schY, schRotation) so it gets its own spot.");
  print_hint(
      "Parts emitted by <Molecule> (machine pins) default to the schematic origin \xE2\x80\x94 place them at the "
      "four corners of the schematic, away from the body.");
  ++tally.failed;
}

}  // namespace brixel
