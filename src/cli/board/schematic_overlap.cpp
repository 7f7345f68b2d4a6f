#include "cli/board/schematic_overlap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>

#include "cli/board/circuit_json.h"

namespace brixel {
namespace {

using nlohmann::json;
namespace cj = circuit;

constexpr double kMinSide = 0.2;
constexpr double kMinOverlap = 0.02;  // per axis, so touching boxes pass
constexpr double kMaxRatio = 0.25;
constexpr size_t kNamesShown = 12;
constexpr size_t kPairsShown = 5;

}  // namespace

std::vector<SchematicBox> schematic_boxes(const json& elements) {
  // The first source component with an id decides, even without a name.
  const cj::FirstWith sources(elements, "source_component", "source_component_id");
  std::vector<SchematicBox> boxes;
  for (const auto& el : elements) {
    if (!cj::has_type(el, "schematic_component")) continue;
    SchematicBox b;
    b.name = cj::text_or(el, "source_component_id", "");
    if (const json* src = sources.find(b.name))
      if (const std::string* n = cj::text(*src, "name")) b.name = *n;
    b.x = cj::nested_number(el, "center", "x").value_or(0);
    b.y = cj::nested_number(el, "center", "y").value_or(0);
    b.width = std::max(cj::nested_number(el, "size", "width").value_or(1.0), kMinSide);
    b.height = std::max(cj::nested_number(el, "size", "height").value_or(1.0), kMinSide);
    boxes.push_back(std::move(b));
  }
  return boxes;
}

namespace {

// One overlapping pair by box positions, i < j.
struct Hit {
  size_t i, j;
  double ratio;
};

// Largest ratio first; equal ratios in discovery order (i, then j).
bool worse(const Hit& a, const Hit& b) {
  if (a.ratio != b.ratio) return a.ratio > b.ratio;
  return a.i != b.i ? a.i < b.i : a.j < b.j;
}

// Calls fn(hit) for every pair overlapping by more than a quarter, in no
// particular order. A sweep along x: boxes sorted by centre x, and each one
// meets only those whose centres lie closer than half its width plus half the
// widest box; farther pairs cannot reach the per-axis minimum.
template <class Fn>
void each_overlap(const std::vector<SchematicBox>& boxes, Fn&& fn) {
  std::vector<size_t> by_x(boxes.size());
  for (size_t k = 0; k < by_x.size(); ++k) by_x[k] = k;
  std::stable_sort(by_x.begin(), by_x.end(), [&](size_t a, size_t b) { return boxes[a].x < boxes[b].x; });
  double widest = 0;
  for (const auto& b : boxes) widest = std::max(widest, b.width);

  for (size_t p = 0; p < by_x.size(); ++p) {
    const SchematicBox& left = boxes[by_x[p]];
    const double reach = (left.width + widest) / 2;
    for (size_t q = p + 1; q < by_x.size(); ++q) {
      if (boxes[by_x[q]].x - left.x >= reach) break;
      const size_t i = std::min(by_x[p], by_x[q]), j = std::max(by_x[p], by_x[q]);
      const SchematicBox& a = boxes[i];
      const SchematicBox& b = boxes[j];
      double ox = (a.width + b.width) / 2 - std::abs(a.x - b.x);
      double oy = (a.height + b.height) / 2 - std::abs(a.y - b.y);
      if (!(ox > kMinOverlap && oy > kMinOverlap)) continue;
      ox = std::min({ox, a.width, b.width});
      oy = std::min({oy, a.height, b.height});
      double r = ox * oy / std::max(std::min(a.width * a.height, b.width * b.height), 0.000001);
      if (r > kMaxRatio) fn(Hit{i, j, r});
    }
  }
}

}  // namespace

std::vector<SchematicOverlap> schematic_overlaps(const std::vector<SchematicBox>& boxes) {
  std::vector<Hit> hits;
  each_overlap(boxes, [&](const Hit& h) { hits.push_back(h); });
  std::sort(hits.begin(), hits.end(), worse);
  std::vector<SchematicOverlap> out;
  out.reserve(hits.size());
  for (const Hit& h : hits) out.push_back({boxes[h.i].name, boxes[h.j].name, h.ratio});
  return out;
}

namespace {

// What the report shows: the distinct names of every overlapping box and the
// worst few pairs. Symbols stacked at one spot make a number of pairs that
// grows with the square of the board, so only these are kept.
struct OverlapReport {
  std::set<std::string> names;
  std::vector<Hit> worst;  // at most kPairsShown, worst first
};

OverlapReport overlap_report(const std::vector<SchematicBox>& boxes) {
  OverlapReport report;
  std::vector<bool> overlapping(boxes.size(), false);
  each_overlap(boxes, [&](const Hit& h) {
    overlapping[h.i] = overlapping[h.j] = true;
    auto at = std::upper_bound(report.worst.begin(), report.worst.end(), h, worse);
    if (at - report.worst.begin() >= static_cast<std::ptrdiff_t>(kPairsShown)) return;
    report.worst.insert(at, h);
    if (report.worst.size() > kPairsShown) report.worst.pop_back();
  });
  for (size_t k = 0; k < boxes.size(); ++k)
    if (overlapping[k]) report.names.insert(boxes[k].name);
  return report;
}

}  // namespace

LintFindings check_schematic_overlap(const json& elements) {
  auto boxes = schematic_boxes(elements);
  const OverlapReport report = overlap_report(boxes);
  if (report.worst.empty())
    return {LintFinding::pass("schematic: no overlapping symbols (" + std::to_string(boxes.size()) + " components)")};
  const std::set<std::string>& names = report.names;
  std::string listed;
  size_t n = 0;
  for (const auto& name : names) {
    if (n == kNamesShown) break;
    if (n++) listed += ", ";
    listed += name;
  }
  if (names.size() > kNamesShown) listed += " (+" + std::to_string(names.size() - kNamesShown) + " more)";
  LintFindings found = {
      LintFinding::fail("schematic: " + std::to_string(names.size()) +
                        " component(s) overlap \xE2\x80\x94 symbols stacked / unreadable: " + listed)};
  for (const Hit& h : report.worst) {
    char pct[64];
    std::snprintf(pct, sizeof pct, "%.0f", h.ratio * 100);
    found.push_back(LintFinding::detail("      " + boxes[h.i].name + " \xE2\xA8\xAF " + boxes[h.j].name + "  (" + pct +
                                        "% overlap)"));
  }
  found.push_back(LintFinding::hint(
      "Give each overlapping part explicit schematic coords (schX / schY, schRotation) so it gets its own spot."));
  found.push_back(LintFinding::hint(
      "Parts emitted by <Molecule> (machine pins) default to the schematic origin \xE2\x80\x94 place them at the "
      "four corners of the schematic, away from the body."));
  return found;
}

}  // namespace brixel
