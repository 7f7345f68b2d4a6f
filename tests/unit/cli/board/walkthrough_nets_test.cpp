/*
 * Checks how routed nets are found in circuit elements, labelled, ordered and turned into
 * walkthrough steps. Source traces with a connectivity key group ports into nets, and the
 * pcb_trace elements tell which of those nets are routed. routed_net_candidates does the whole
 * path from elements to sorted candidates, net_walkthrough_step turns one net into a candidate,
 * net_step_less orders two of them, and append_net_steps writes the result into the step list.
 * Small builder functions make the elements, and two tables are read from the fixtures folder.
 */
#include "cli/board/walkthrough_nets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "circuit_json_test_support.h"

namespace brixel {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The arrow joins two ports into a label when no pin name serves as one; the bullet separates the
// ports in the text. The spaces around each sign are part of the expected output.
#define ARROW " \xE2\x86\x94 "
#define BULLET " \xE2\x80\xA2 "

// Expected text of a net step. The heading and the port list vary; the rest is the same for the
// three kinds.
std::string text_for(const std::string& heading, const std::string& ports) {
  return heading + ". Ports on this net: " + ports +
         ". Conductive copper for this net \xE2\x80\x94 wires (red on top, blue on bottom), pads on each pin, vias "
         "and plated through-holes \xE2\x80\x94 all light up together when the net is selected.";
}

json source_comp(const char* id, const char* name) {
  return {{"type", "source_component"}, {"source_component_id", id}, {"name", name}};
}
// The component id and the pin are json values so that a test can pass wrong types, such as 5 for
// an id or 3.0 for a pin. Null hints leave port_hints out.
json port(const char* id, json component_id, json pin, json hints = nullptr) {
  json p = {
      {"type", "source_port"}, {"source_port_id", id}, {"source_component_id", component_id}, {"pin_number", pin}};
  if (!hints.is_null()) p["port_hints"] = hints;
  return p;
}
// A null key leaves the connectivity key out, while "" is written as an empty string. These are
// separate cases, and neither forms a net.
json trace(const char* id, json key, json ports) {
  json t = {{"type", "source_trace"}, {"source_trace_id", id}, {"connected_source_port_ids", ports}};
  if (!key.is_null()) t["subcircuit_connectivity_map_key"] = key;
  return t;
}
json routed(const char* connection) { return {{"type", "pcb_trace"}, {"connection_name", connection}}; }

// A recognised hint becomes the tag in upper case, and the first usable one wins: in {"", 4, "en",
// "gnd"} the empty and the numeric entry are skipped and EN is taken. "OUT" is not recognised, so
// the pin number is used. Hints that are a plain string instead of an array are ignored, an
// unknown or non-string component id gives "?", and 3.0, not being an integer, gives pin0.
TEST(WalkthroughNets, PortLabelTable) {
  struct Case {
    json port;
    const char* label;
  };
  const Case cases[] = {
      {port("p", "u1", 2, {"vout", "2"}), "U1.VOUT"},
      {port("p", "u1", 7, {"OUT"}), "U1.pin7"},
      {port("p", "nobody", 7), "?.pin7"},
      {port("p", 5, -2), "?.pin-2"},
      {port("p", "u1", 3.0), "U1.pin0"},
      {port("p", "u1", 1, {"", 4, "en", "gnd"}), "U1.EN"},
      {port("p", "u1", 1, "VCC"), "U1.pin1"},
  };
  for (const auto& c : cases) {
    json el =
        json::array({source_comp("u1", "U1"), c.port, trace("source_trace_t", "k", {"p"}), routed("source_trace_t")});
    auto nets = routed_net_candidates(el);
    ASSERT_EQ(nets.size(), 1u) << c.port;
    // The text before and the ". " after pin down both ends, so U1.pin1 could not pass for a
    // longer label such as U1.pin10.
    EXPECT_NE(nets[0].text.find(std::string("on this net: ") + c.label + ". "), std::string::npos) << c.port;
  }
}

// A recognised pin tag labels the net; otherwise two ports are joined by the arrow, a lone port
// stands for itself and an empty net is "unnamed". The kind is decided separately: a component
// called VREG_5V makes its net power although the label has no tag, while U15V, which also ends in
// 5V, stays a signal. Lower-case "U1.vout" counts as power too but is not shortened to its tag.
TEST(WalkthroughNets, LabelAndKindTable) {
  struct Case {
    std::set<std::string> members;
    const char* label;
    const char* kind;
    const char* ports;
  };
  const Case cases[] = {
      {{"C1.pin1", "U1.VOUT"}, "VOUT", "power", "C1.pin1" BULLET "U1.VOUT"},
      {{"R5.pin1", "U3.pin2"}, "R5.pin1" ARROW "U3.pin2", "signal", "R5.pin1" BULLET "U3.pin2"},
      {{"C2.GND", "U2.VIN"}, "GND", "ground", "C2.GND" BULLET "U2.VIN"},
      {{"VREG_5V.pin1", "R1.pin2"}, "R1.pin2" ARROW "VREG_5V.pin1", "power", "R1.pin2" BULLET "VREG_5V.pin1"},
      {{"U15V.pin1", "R1.pin2"}, "R1.pin2" ARROW "U15V.pin1", "signal", "R1.pin2" BULLET "U15V.pin1"},
      {{"D1.pin1"}, "D1.pin1", "signal", "D1.pin1"},
      {{"x.3v3.pin1"}, "x.3v3.pin1", "power", "x.3v3.pin1"},
      {{"U1.vout"}, "U1.vout", "power", "U1.vout"},
      {{}, "unnamed", "signal", ""},
  };
  for (const auto& c : cases) {
    // The port list is copied from the set, so here trace order equals byte order.
    // DesignNamesLabelAndWinTies covers the case where the two differ.
    auto cand = net_walkthrough_step({"k", c.members, {c.members.begin(), c.members.end()}, ""}, {"k"});
    ASSERT_TRUE(cand) << c.label;
    EXPECT_EQ(cand->label, c.label);
    EXPECT_EQ(cand->kind, c.kind) << c.label;
    const char* heading = std::string(c.kind) == "power"    ? "Power rail"
                          : std::string(c.kind) == "ground" ? "Ground return"
                                                            : "Signal";
    EXPECT_EQ(cand->text, text_for(heading, c.ports));
  }
  // The net's key is not among the routed keys, so there is no candidate.
  EXPECT_FALSE(net_walkthrough_step({"k", {"A.pin1"}}, {"other"}));
}

// The table the page's unit test reads too: both sides name and group every
// routed net alike.
TEST(WalkthroughNets, SharedNameTable) {
  const fs::path fixtures = fs::path(BRIXEL_SOURCE_DIR) / "tests" / "fixtures";
  const json table = json::parse(testing::slurp(fixtures / "net-names.json"));
  for (const auto& c : table["cases"]) {
    const std::string what = c["case"];
    // A case either names a circuit file in the fixtures folder or carries its elements inline.
    const json elements =
        c.contains("circuit") ? json::parse(testing::slurp(fixtures / c["circuit"].get<std::string>())) : c["elements"];
    std::vector<std::pair<std::string, std::string>> got, want;
    for (const auto& n : routed_net_candidates(elements)) got.emplace_back(n.label, n.kind);
    for (const auto& n : c["nets"]) want.emplace_back(n["name"], n["kind"]);
    // Just the generated side is sorted, so the table itself must list each case's nets by name
    // and then kind, in byte order.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want) << what;
  }
}

// The page's unit test reads the rails table too: each case becomes the same
// small circuit on both sides.
json rail_circuit(const json& c) {
  json els = json::array();
  json ports = json::array();
  // Several pins can share a component; insert() reports whether the name is new, so each
  // component is added once.
  std::set<std::string> components;
  const auto& pins = c["pins"];
  for (size_t i = 0; i < pins.size(); ++i) {
    const std::string pin = pins[i];
    // A pin is written as component.tag and split at the first dot: "U1.VIN" gives "U1" and "VIN".
    const std::string component = pin.substr(0, pin.find('.'));
    const std::string tag = pin.substr(pin.find('.') + 1);
    if (components.insert(component).second) els.push_back(source_comp(("sc_" + component).c_str(), component.c_str()));
    const std::string id = "sp_" + pin;
    // True for "pin" followed by digits alone. "pin7" becomes pin number 7 without hints. A tag
    // such as "EN" in third place becomes pin number 3 with "EN" as its single hint; "pin" by
    // itself is also treated as a hint.
    const bool bare = tag.size() > 3 && tag.rfind("pin", 0) == 0 &&
                      std::all_of(tag.begin() + 3, tag.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    if (bare)
      els.push_back(port(id.c_str(), "sc_" + component, std::stoi(tag.substr(3))));
    else
      els.push_back(port(id.c_str(), "sc_" + component, static_cast<int>(i + 1), json::array({tag})));
    ports.push_back(id);
  }
  json st = trace("source_trace_0", "k0", ports);
  if (c.contains("net")) {
    json net = {{"type", "source_net"}, {"source_net_id", "sn0"}, {"name", c["net"]}};
    // Copied only if the case has them, so an absent flag stays distinct from one that is false.
    for (const char* key : {"is_power", "is_ground"})
      if (c.contains(key)) net[key] = c[key];
    els.push_back(net);
    st["connected_source_net_ids"] = json::array({"sn0"});
  }
  els.push_back(st);
  els.push_back({{"type", "pcb_trace"}, {"connection_name", "source_trace_0"}, {"source_trace_id", "source_trace_0"}});
  return els;
}

// rail_circuit makes one routed trace per case, so exactly one net must come back before its label
// and kind can be compared.
TEST(WalkthroughNets, SharedRailTable) {
  const fs::path fixtures = fs::path(BRIXEL_SOURCE_DIR) / "tests" / "fixtures";
  const json table = json::parse(testing::slurp(fixtures / "net-rails.json"));
  for (const auto& c : table["cases"]) {
    const auto nets = routed_net_candidates(rail_circuit(c));
    ASSERT_EQ(nets.size(), 1u) << c["case"];
    EXPECT_EQ(nets[0].label, c["name"]) << c["case"];
    EXPECT_EQ(nets[0].kind, c["kind"]) << c["case"];
  }
}

TEST(WalkthroughNets, DesignNamesLabelAndWinTies) {
  // the design named the net after a power rail its EN and VIN pins sit on
  Net named{"k", {"U1.EN", "U1.VIN"}, {"U1.EN", "U1.VIN"}, "v5"};
  // The design's name beats the EN and VIN tags that would otherwise label the net.
  auto cand = net_walkthrough_step(named, {"k"});
  ASSERT_TRUE(cand);
  EXPECT_EQ(cand->label, "v5");
  EXPECT_EQ(cand->kind, "power");
  EXPECT_TRUE(cand->design_named);
  EXPECT_EQ(cand->text, text_for("Power rail", "U1.EN" BULLET "U1.VIN"));
  // unnamed: the first pin tag in trace order, not in byte order
  auto pins = net_walkthrough_step({"k", {"U1.EN", "U2.VIN"}, {"U2.VIN", "U1.EN"}, ""}, {"k"});
  ASSERT_TRUE(pins);
  EXPECT_EQ(pins->label, "VIN");
  EXPECT_FALSE(pins->design_named);

  // Same label and kind, so design_named alone decides and the design's own name sorts first.
  // Comparing a candidate with itself must give false, or the function could not serve as a sort
  // order.
  NetCandidate design{"EN", "", "signal", true};
  NetCandidate made_up{"EN", "", "signal", false};
  EXPECT_TRUE(net_step_less(design, made_up));
  EXPECT_FALSE(net_step_less(made_up, design));
  EXPECT_FALSE(net_step_less(design, design));
}

// The kind ranks before the label, and an unknown kind comes after signal. Labels compare by
// bytes: "AB" precedes its extension "ABC", and "Z" (0x5A) precedes "a" (0x61).
TEST(WalkthroughNets, OrderIsPowerGroundSignalThenLabelBytes) {
  auto c = [](const char* label, const char* kind) { return NetCandidate{label, "", kind}; };
  EXPECT_TRUE(net_step_less(c("VIN", "power"), c("GND", "ground")));
  EXPECT_TRUE(net_step_less(c("GND", "ground"), c("A", "signal")));
  EXPECT_TRUE(net_step_less(c("A", "signal"), c("A", "other")));
  EXPECT_TRUE(net_step_less(c("AB", "signal"), c("ABC", "signal")));
  EXPECT_TRUE(net_step_less(c("Z", "signal"), c("a", "signal")));
  EXPECT_FALSE(net_step_less(c("A", "signal"), c("A", "signal")));
}

// Five traces, three nets. One connection name can cover two traces joined by "__", and a part
// that matches no trace, like net_7, is passed over. The port entries 7 and "nope" are ignored
// without spoiling their net. The trace without a key is dropped although it is routed.
TEST(WalkthroughNets, OnlyTracesWithConnectivityKeysAreRouted) {
  json el = json::array({
      source_comp("u1", "U1"),
      source_comp("c1", "C1"),
      source_comp("r1", "R1"),
      port("u1_vin", "u1", 1, {"VIN"}),
      port("c1_1", "c1", 1),
      port("u1_gnd", "u1", 2, {"gnd"}),
      port("c1_2", "c1", 2),
      port("r1_1", "r1", 1),
      port("u1_sda", "u1", 3, {"sda"}),
      trace("source_trace_t0", "net_vin", {"u1_vin", "c1_1"}),
      trace("source_trace_t1", "net_gnd", {"u1_gnd", "c1_2", 7, "nope"}),
      trace("source_trace_t2", "net_sda", {"r1_1", "u1_sda"}),
      trace("source_trace_t3", nullptr, {"r1_1"}),  // keyed by its trace id: never routed
      trace("source_trace_t4", "", {"r1_1"}),       // empty key: no net
      routed("source_trace_t0__source_trace_t1"),
      routed("net_7__source_trace_t2"),
      routed("source_trace_t3"),
  });
  auto nets = routed_net_candidates(el);
  ASSERT_EQ(nets.size(), 3u);
  EXPECT_EQ(nets[0].label, "VIN");
  EXPECT_EQ(nets[1].label, "GND");
  EXPECT_EQ(nets[2].label, "SDA");

  // Three nets still give two steps: an intro that states the count, and one sample, the first
  // candidate in sort order.
  json steps = json::array();
  append_net_steps(steps, nets);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0]["id"], "nets-intro");
  EXPECT_EQ(steps[0]["text"],
            "Press T (or click the \xE2\x8B\xA7 toolbar button). The FR4 substrate fades to x-ray, every routed "
            "pcb_trace lifts off the baked surface as a live polygon mesh, and the Nets HUD on the right groups "
            "all 3 routed nets into Power / Ground / Signal. Showing one net below as a sample; click any other "
            "net in the HUD to highlight it.");
  EXPECT_EQ(steps[0]["focus"], json({{"kind", "netsMode"}}));
  EXPECT_EQ(steps[0]["minMs"], 6000);
  // The id uses the label in lower case. The text lists C1.pin1 first although the trace names
  // u1_vin first, because the ports are shown in byte order.
  EXPECT_EQ(steps[1], json({{"id", "net-vin"},
                            {"title", "VIN \xE2\x80\x94 sample x-ray net"},
                            {"text", text_for("Power rail", "C1.pin1" BULLET "U1.VIN")},
                            {"focus", {{"kind", "net"}, {"name", "VIN"}}},
                            {"minMs", 7000}}));
}

// Current tscircuit names a net's pcb_traces after the source_net and keeps
// the source trace in source_trace_id.
TEST(WalkthroughNets, SourceNetNamesAndTraceIdsRouteToo) {
  // A source trace that also refers to source nets. The stray 5 passed below must be skipped like
  // any other id that is not a string.
  auto joining = [](const char* id, json key, json ports, json nets) {
    json t = trace(id, std::move(key), std::move(ports));
    t["connected_source_net_ids"] = std::move(nets);
    return t;
  };
  // Has no connection_name, so source_trace_id alone must mark the SCL net as routed.
  json by_trace_id = {{"type", "pcb_trace"}, {"source_trace_id", "source_trace_t1"}};
  json el = json::array({
      source_comp("u1", "U1"),
      port("u1_vcc", "u1", 1, {"VCC"}),
      port("u1_scl", "u1", 2, {"SCL"}),
      port("u1_sda", "u1", 3, {"SDA"}),
      {{"type", "source_net"}, {"source_net_id", "source_net_0"}, {"name", "V3_3"}},
      joining("source_trace_t0", "net_vcc", {"u1_vcc"}, {"source_net_0", 5}),
      trace("source_trace_t1", "net_scl", {"u1_scl"}),
      joining("source_trace_t2", nullptr, {"u1_sda"}, {"source_net_1"}),  // no key: never routed
      routed("source_net_0"),
      by_trace_id,
      routed("source_net_1"),
  });
  auto nets = routed_net_candidates(el);
  ASSERT_EQ(nets.size(), 2u);
  // The source_net's name wins over the VCC tag of the pin.
  EXPECT_EQ(nets[0].label, "V3_3");
  EXPECT_TRUE(nets[0].design_named);
  EXPECT_EQ(nets[0].kind, "power");  // by its VCC pin
  EXPECT_EQ(nets[1].label, "SCL");
}

// Components and ports are looked up by id, and the last element with a given id wins: NEW
// replaces OLD and pin 5 replaces pin 4. The net still has one port, so that port's label is the
// net's label.
TEST(WalkthroughNets, LaterDuplicatesReplaceMapEntries) {
  json el = json::array({source_comp("u1", "OLD"), source_comp("u1", "NEW"), port("p", "u1", 4), port("p", "u1", 5),
                         trace("source_trace_t", "k", {"p"}), routed("source_trace_t")});
  auto nets = routed_net_candidates(el);
  ASSERT_EQ(nets.size(), 1u);
  EXPECT_EQ(nets[0].label, "NEW.pin5");
}

// Without a connectivity key the routed trace forms no net, and an empty candidate list adds
// nothing, not even the intro step.
TEST(WalkthroughNets, NoRoutedNetsNoSteps) {
  json el = json::array(
      {source_comp("u1", "U1"), port("p", "u1", 1), trace("source_trace_t", nullptr, {"p"}), routed("source_trace_t")});
  EXPECT_TRUE(routed_net_candidates(el).empty());
  json steps = json::array();
  append_net_steps(steps, {});
  EXPECT_TRUE(steps.empty());
}

}  // namespace
}  // namespace brixel
