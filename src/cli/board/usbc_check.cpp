/*
 * Picks out USB-C receptacles by supplier part number and tests the geometry of each: the body
 * must sit forward of the middle of its pads, and a ray from the body along the mouth direction
 * must leave the board rectangle soon enough. The entry point gathers the receptacles first, then
 * builds the board rectangle and the lookup indexes once and shares them between all parts. Each
 * part appends its results to one common list. A part without a placement, a 3D model or pads adds
 * nothing to that list.
 */
#include "cli/board/usbc_check.h"

#include <array>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>

#include "cli/board/circuit_json.h"
#include "common/pcb_board.h"

namespace brixel {
namespace {

using nlohmann::json;
namespace cj = circuit;

constexpr std::array<std::string_view, 5> kUsbCPrefixes = {"C165948", "C2760486", "C283540", "C840342", "C2848620"};

constexpr double kMinForward = 0.5;      // mm the body must reach past its pads
constexpr double kMaxEdgeDistance = 12;  // mm from the body to the board edge
// Direction components this close to zero count as parallel to an edge. The cosine of 90 degrees
// comes out near 6e-17 rather than 0, and dividing by it would give a meaningless distance.
constexpr double kParallel = 0.000001;

// The defaults, a 100 mm square around the origin, stand in when the board element is absent.
struct BoardRect {
  double x_min = -50, x_max = 50, y_min = -50, y_max = 50;
};

// Each missing number falls back on its own: a width of 20 with no height and no center gives x
// from -10 to 10 and y from -50 to 50.
BoardRect board_rect(const json& elements) {
  BoardRect r;
  const json* board = find_pcb_board(elements);
  if (!board) return r;
  double hw = cj::number(*board, "width").value_or(100) * 0.5;
  double hh = cj::number(*board, "height").value_or(100) * 0.5;
  double cx = cj::nested_number(*board, "center", "x").value_or(0);
  double cy = cj::nested_number(*board, "center", "y").value_or(0);
  return {cx - hw, cx + hw, cy - hh, cy + hh};
}

bool has_usb_c_part_number(const json& component) {
  const json* spn = cj::object_member(component, "supplier_part_numbers");
  if (!spn) return false;
  const json* jlc = cj::array_member(*spn, "jlcpcb");
  // The emptiness test must come before front(), which is undefined on an empty array.
  if (!jlc || jlc->empty() || !jlc->front().is_string()) return false;
  const auto& first = jlc->front().get_ref<const std::string&>();
  for (auto prefix : kUsbCPrefixes)
    if (first.starts_with(prefix)) return true;
  return false;
}

// What a receptacle is looked up in, indexed once for all of them.
struct Placement {
  cj::FirstWith components, models;
  cj::AllWith pads;

  explicit Placement(const json& elements)
      : components(elements, "pcb_component", "source_component_id"),
        models(elements, "cad_component", "pcb_component_id"),
        pads(elements, "pcb_smtpad", "pcb_component_id") {}
};

void check_one(const Placement& placement, const json& component, const BoardRect& board, LintFindings& found) {
  const std::string name = cj::text_or(component, "name", "?");
  const json* placed = placement.components.find(cj::text_or(component, "source_component_id", ""));
  if (!placed) return;
  const std::string placed_id = cj::text_or(*placed, "pcb_component_id", "");
  const json* model = placement.models.find(placed_id);
  if (!model) return;
  const auto& pads = placement.pads.find(placed_id);
  // Also guards the divisions by pads.size() below.
  if (pads.empty()) return;

  double sx = 0, sy = 0;
  for (const json* pad : pads) {
    sx += cj::number(*pad, "x").value_or(0);
    sy += cj::number(*pad, "y").value_or(0);
  }
  const double px0 = sx / static_cast<double>(pads.size());
  const double py0 = sy / static_cast<double>(pads.size());
  const double bx = cj::nested_number(*model, "position", "x").value_or(0);
  const double by = cj::nested_number(*model, "position", "y").value_or(0);
  const double a = cj::nested_number(*model, "rotation", "z").value_or(0) * M_PI / 180.0;
  // Unit vector of the mouth: rotation 0 gives (0, 1), towards +y, and 90 degrees gives (-1, 0).
  const double dx = -std::sin(a), dy = std::cos(a);
  // Signed distance from the pads' mean position to the body, measured along the mouth direction.
  // With pads averaging (0, -2) and the body at (0, 0), rotation 0 gives 2 and rotation 180 gives
  // -2, which fails.
  const double f = (bx - px0) * dx + (by - py0) * dy;

  if (f < kMinForward) {
    found.push_back(LintFinding::fail(name + ": body forward of pads = " + format_fixed(f, 2) +
                                      " mm (expected > 0.5) \xE2\x80\x94 receptacle centered on pads, body extends "
                                      "into board"));
  }

  // Distance in mm along the mouth direction to the nearest edge line ahead; it stays infinite
  // when no edge lies ahead. On the default board a body at y = 45 facing +y gets 5.
  double t = std::numeric_limits<double>::infinity();
  auto consider = [&t](double c) {
    if (c > 0) t = std::min(t, c);
  };
  if (dx > kParallel) consider((board.x_max - bx) / dx);
  if (dx < -kParallel) consider((board.x_min - bx) / dx);
  if (dy > kParallel) consider((board.y_max - by) / dy);
  if (dy < -kParallel) consider((board.y_min - by) / dy);
  // Without a crossing, a point 12 mm ahead is used so that the failure message still prints
  // finite coordinates.
  const double s = std::isfinite(t) ? t : kMaxEdgeDistance;
  const double ex = bx + dx * s, ey = by + dy * s;

  // This test is independent of the forward test above, so a part can fail both, and it passes
  // only when both hold.
  if (!std::isfinite(t) || t > kMaxEdgeDistance) {
    found.push_back(LintFinding::fail(name + ": mouth doesn't exit the board within 12 mm (nearest edge crossing " +
                                      format_fixed(ex, 1) + "," + format_fixed(ey, 1) +
                                      ") \xE2\x80\x94 cable can't plug in, rotate receptacle 180\xC2\xB0"));
  } else if (f >= kMinForward) {
    found.push_back(LintFinding::pass(name + ": body_fwd=" + format_fixed(f, 2) + "mm, mouth dir (" +
                                      format_fixed(dx, 2) + "," + format_fixed(dy, 2) + "), exits board edge at (" +
                                      format_fixed(ex, 1) + "," + format_fixed(ey, 1) + ")"));
  }
}

}  // namespace

std::vector<const json*> usb_c_source_components(const json& elements) {
  std::vector<const json*> out;
  for (const auto& el : elements)
    if (cj::has_type(el, "source_component") && has_usb_c_part_number(el)) out.push_back(&el);
  return out;
}

LintFindings check_usb_c_receptacles(const json& elements) {
  LintFindings found;
  auto receptacles = usb_c_source_components(elements);
  if (receptacles.empty()) return found;
  const BoardRect board = board_rect(elements);
  const Placement placement(elements);
  for (const json* r : receptacles) check_one(placement, *r, board, found);
  return found;
}

}  // namespace brixel
