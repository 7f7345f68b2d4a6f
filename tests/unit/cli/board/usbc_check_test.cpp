/*
 * Checks the lint of USB-C receptacles: that the body sits forward of its pads and that the mouth
 * leaves the board close by. receptacle builds a one-connector board as text, usbc_findings parses
 * it, keeps what the check's row reads and returns the findings, and the tables compare these to
 * the letter. A separate table calls usb_c_source_components to settle which part numbers make a
 * component a receptacle.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/board/usbc_check.h"
#include "lint_findings_text.h"
#include "read_as_row.h"

namespace brixel {
namespace {

using nlohmann::json;

#define DASH "\xE2\x80\x94"

// One receptacle J1 (part C165948) with its placement, model and pads.
std::string receptacle(double bx, double by, double rot, const std::string& pads, const std::string& board) {
  // The parts hang together by ids: the source s1 is placed as p1, and both the model and the pads
  // name p1. bx and by place the model, that is the body, while the pads bring their own
  // positions. An empty board string leaves out the pcb_board element.
  json el = json::array();
  if (!board.empty()) el.push_back(json::parse(board));
  el.push_back({{"type", "source_component"},
                {"name", "J1"},
                {"source_component_id", "s1"},
                {"supplier_part_numbers", {{"jlcpcb", {"C165948"}}}}});
  el.push_back({{"type", "pcb_component"}, {"source_component_id", "s1"}, {"pcb_component_id", "p1"}});
  el.push_back({{"type", "cad_component"},
                {"pcb_component_id", "p1"},
                {"position", {{"x", bx}, {"y", by}}},
                {"rotation", {{"z", rot}}}});
  for (auto& pad : json::parse(pads)) el.push_back(pad);
  return el.dump();
}

// Centred on the origin, so its edges lie at x = -10 and 10 and at y = -5 and 5.
constexpr const char* kBoard20x10 = R"({"type":"pcb_board","width":20,"height":10,"center":{"x":0,"y":0}})";
// The two pads average to (0, 3), the point from which the body's forward distance is measured.
constexpr const char* kPadsAt3 =
    R"([{"type":"pcb_smtpad","pcb_component_id":"p1","x":-1,"y":3},{"type":"pcb_smtpad","pcb_component_id":"p1","x":1,"y":3}])";

// As lint holds the board for it: only what its row names.
std::string usbc_findings(const std::string& text) {
  return testing::findings_text(testing::run_as_read(check_usb_c_receptacles, json::parse(text)));
}

TEST(LintUsbC, GeometryTable) {
  struct Case {
    const char* what;
    std::string text;
    const char* findings;
  };
  const std::string pads_below = R"([{"type":"pcb_smtpad","pcb_component_id":"p1","x":0,"y":-1}])";
  const std::string pads_59 = R"([{"type":"pcb_smtpad","pcb_component_id":"p1","x":0,"y":59}])";
  // The mouth points along (-sin, cos) of the rotation, so 0 faces +y, 90 faces -x, and a zero may
  // print as -0.00. In the first case the body at 4.2 is 1.2 ahead of the pads at 3; turned by 180
  // the same gap becomes -1.2. Without a board the edges are taken 50 from the origin. With the
  // body at 60 none lies ahead, and the point reported is 12 further on, at 72. Both limits are
  // inclusive: 38 - 37.5 = 0.5 and 50 - 38 = 12 pass.
  const Case cases[] = {
      {"facing +y near the top edge", receptacle(0, 4.2, 0, kPadsAt3, kBoard20x10),
       "pass J1: body_fwd=1.20mm, mouth dir (-0.00,1.00), exits board edge at (0.0,5.0)\n"},
      {"turned round: body behind pads", receptacle(0, 4.2, 180, kPadsAt3, kBoard20x10),
       "fail J1: body forward of pads = -1.20 mm (expected > 0.5) " DASH
       " receptacle centered on pads, body extends into board\n"},
      {"no board: edge 50 mm away", receptacle(0, 0, 0, pads_below, ""),
       "fail J1: mouth doesn't exit the board within 12 mm (nearest edge crossing 0.0,50.0) " DASH
       " cable can't plug in, rotate receptacle 180\xC2\xB0\n"},
      {"beyond the board: no crossing ahead", receptacle(0, 60, 0, pads_59, ""),
       "fail J1: mouth doesn't exit the board within 12 mm (nearest edge crossing 0.0,72.0) " DASH
       " cable can't plug in, rotate receptacle 180\xC2\xB0\n"},
      {"both failures, body line first",
       receptacle(0, -4, 180, R"([{"type":"pcb_smtpad","pcb_component_id":"p1","x":0,"y":-5}])", ""),
       "fail J1: body forward of pads = -1.00 mm (expected > 0.5) " DASH
       " receptacle centered on pads, body extends into board\n"
       "fail J1: mouth doesn't exit the board within 12 mm (nearest edge crossing -0.0,-50.0) " DASH
       " cable can't plug in, rotate receptacle 180\xC2\xB0\n"},
      {"rotated 90: faces -x",
       receptacle(-8, 0, 90, R"([{"type":"pcb_smtpad","pcb_component_id":"p1","x":-7,"y":0}])", kBoard20x10),
       "pass J1: body_fwd=1.00mm, mouth dir (-1.00,0.00), exits board edge at (-10.0,0.0)\n"},
      {"exactly 0.5 forward and 12 to the edge pass",
       receptacle(0, 38, 0, R"([{"type":"pcb_smtpad","pcb_component_id":"p1","x":0,"y":37.5}])", ""),
       "pass J1: body_fwd=0.50mm, mouth dir (-0.00,1.00), exits board edge at (0.0,50.0)\n"},
      {"a pad without x still divides",
       receptacle(
           0, 4.2, 0,
           R"([{"type":"pcb_smtpad","pcb_component_id":"p1","x":2,"y":3},{"type":"pcb_smtpad","pcb_component_id":"p1","y":3}])",
           kBoard20x10),
       "pass J1: body_fwd=1.20mm, mouth dir (-0.00,1.00), exits board edge at (0.0,5.0)\n"},
      {"no pads: silent", receptacle(0, 4.2, 0, "[]", kBoard20x10), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(usbc_findings(c.text), c.findings) << c.what;
}

TEST(LintUsbC, PartNumberPrefixTable) {
  // Only the first entry of the "jlcpcb" array counts, and it must be a string that starts with a
  // known number, in the same case. A suffix such as "-variant" is accepted; a leading character,
  // a bare string in place of the array or a number is not.
  const std::pair<const char*, bool> cases[] = {
      {R"({"jlcpcb":["C165948"]})", true},        {R"({"jlcpcb":["C2848620-variant"]})", true},
      {R"({"jlcpcb":["C840342"]})", true},        {R"({"jlcpcb":["XC165948"]})", false},
      {R"({"jlcpcb":["c165948"]})", false},       {R"({"jlcpcb":[]})", false},
      {R"({"jlcpcb":["C1", "C165948"]})", false}, {R"({"jlcpcb":[165948]})", false},
      {R"({"jlcpcb":"C165948"})", false},         {R"(["C165948"])", false},
  };
  for (const auto& [spn, match] : cases) {
    // The second element carries a matching number under a type spelt with a capital, so it must
    // not add to the count in either kind of row.
    json elements = json::array({{{"type", "source_component"}, {"supplier_part_numbers", json::parse(spn)}},
                                 {{"type", "Source_component"}, {"supplier_part_numbers", {{"jlcpcb", {"C165948"}}}}}});
    EXPECT_EQ(usb_c_source_components(elements).size(), match ? 1u : 0u) << spn;
  }
}

// A receptacle that was never placed or has no model gives no line at all, neither pass nor fail.
TEST(LintUsbC, ReceptaclesWithoutPlacementOrModelAreSkipped) {
  json elements = json::parse(receptacle(0, 4.2, 0, kPadsAt3, kBoard20x10));
  json no_model = json::array(), no_placement = json::array();
  for (const auto& el : elements) {
    // el is const, so operator[] needs the key to be there; each element that receptacle builds
    // has a "type".
    if (el["type"] != "cad_component") no_model.push_back(el);
    if (el["type"] != "pcb_component") no_placement.push_back(el);
  }
  for (const auto* list : {&no_model, &no_placement}) EXPECT_EQ(usbc_findings(list->dump()), "");
}

}  // namespace
}  // namespace brixel
