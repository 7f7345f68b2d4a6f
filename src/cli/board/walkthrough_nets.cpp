/*
 * Turns the flat circuit element array into routed nets, and those into two walkthrough steps.
 * routed_net_candidates gathers component names, port labels and net flags, groups traces into
 * nets by key, then marks the keys that pcb_trace elements reach. net_walkthrough_step gives each
 * routed net its label, kind and text. append_net_steps takes the first candidate as its sample,
 * so the order set by net_step_less decides which net is shown.
 */
#include "cli/board/walkthrough_nets.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <map>
#include <nlohmann/json.hpp>
#include <string_view>

#include "cli/board/circuit_json.h"
#include "cli/board/walkthrough_text.h"

namespace brixel {
namespace {

using nlohmann::json;
namespace cj = circuit;

// Entries must be upper case, because port_label raises a hint before looking it up here. Their
// order has no effect: the order of the hints or trace members decides which name wins.
constexpr std::array<std::string_view, 20> kPreferredPins = {"EN",  "SW",  "FB",   "TX",   "RX",   "CS",   "VIN",
                                                             "VCC", "VDD", "GND",  "VSS",  "BST",  "CLK",  "SDA",
                                                             "SCL", "SCK", "VOUT", "MISO", "MOSI", "RESET"};

bool is_preferred_pin(std::string_view name) {
  return std::find(kPreferredPins.begin(), kPreferredPins.end(), name) != kPreferredPins.end();
}

// Cuts at the last dot, so "U1.VOUT" gives "VOUT"; a member without a dot comes back whole. The
// view points into the caller's string.
std::string_view pin_part(std::string_view member) {
  size_t dot = member.rfind('.');
  return dot == std::string_view::npos ? member : member.substr(dot + 1);
}

// One element's boolean member; anything else counts as false.
bool flag(const json& el, const char* key) {
  auto it = el.find(key);
  return it != el.end() && it->is_boolean() && it->get<bool>();
}

int kind_rank(std::string_view kind) {
  if (kind == "power") return 0;
  if (kind == "ground") return 1;
  if (kind == "signal") return 2;
  return 3;
}

// Needs `names` complete, or the component shows as "?". The first hint that is a preferred pin
// once upper-cased wins: hints "pin3", "vout" on U1 give "U1.VOUT". With no such hint the label
// falls back to the pin number, as in "U1.pin3".
std::string port_label(const json& port, const std::map<std::string, std::string>& names) {
  std::string component = "?";
  if (const std::string* cid = cj::text(port, "source_component_id")) {
    auto it = names.find(*cid);
    if (it != names.end()) component = it->second;
  }
  std::string pin = "pin" + std::to_string(cj::pin_number(port));
  if (const json* hints = cj::array_member(port, "port_hints")) {
    for (const auto& h : *hints) {
      if (!h.is_string() || h.get_ref<const std::string&>().empty()) continue;
      std::string upper = ascii_upper(h.get_ref<const std::string&>());
      if (is_preferred_pin(upper)) {
        pin = std::move(upper);
        break;
      }
    }
  }
  return component + "." + pin;
}

}  // namespace

// Ground is tested before power at both levels, flags and text, so a search text holding both
// "GND" and "VIN" is ground.
std::string net_kind(std::string_view search_text, RailFlags flags) {
  if (flags.ground) return "ground";
  if (flags.power) return "power";
  // Between boundaries: the text's ends, a blank, ".", "_" or "-".
  static const RE2 kGround(R"((^|[ ._\-])([ACDPS]?GND[AD]?|VSS[AD]?)[0-9]*($|[ ._\-]))");
  // Catches ground names glued to other letters, which the bounded pattern rejects: "MYAGND" is
  // ground through AGND. A glued plain "XGND" matches neither pattern.
  static const RE2 kGroundAnywhere(R"(VSS|AGND|DGND|GND[0-9])");
  // The last alternatives take voltages as names: "V12", "3V3", "+5V" and "3.3V" all match. The
  // boundaries keep "VINX" out, while "3V3_EN" passes because "_" ends the rail name.
  static const RE2 kPower(
      R"((^|[ ._\-])(V\+|V_BAT|(VIN|VCC|VDD|VOUT|VBUS|VBAT|VBATT|VRAW|VLED|VSYS|VREG|VMOT|VCORE|VUSB|VEXT|VPWR|)"
      R"(VSUPPLY|VMAIN)[0-9]*|(VCC|VDD)(A|D|IO)|V[0-9]+|[+P]?[0-9]+(\.[0-9]+)?V[0-9]*)($|[ ._\-]))");
  // The patterns hold capitals only, so without this "vcc" would be a signal.
  const std::string text = ascii_upper(search_text);
  if (RE2::PartialMatch(text, kGround) || RE2::PartialMatch(text, kGroundAnywhere)) return "ground";
  if (RE2::PartialMatch(text, kPower)) return "power";
  return "signal";
}

// Picks the label in falling preference: the design's name, the first preferred pin in trace
// order, then the members themselves. An unnamed net of U1.pin1 and R2.pin2 is labelled with both,
// R2.pin2 first, since the set iterates in byte order.
std::optional<NetCandidate> net_walkthrough_step(const Net& net, const std::set<std::string>& routed_keys) {
  if (!routed_keys.count(net.key)) return std::nullopt;
  NetCandidate c;
  c.design_named = !net.design_name.empty();
  if (c.design_named) {
    c.label = net.design_name;
  } else if (net.members.empty()) {
    c.label = "unnamed";
  } else {
    for (const auto& m : net.in_trace_order) {
      if (is_preferred_pin(pin_part(m))) {
        c.label = std::string(pin_part(m));
        break;
      }
    }
    if (c.label.empty()) {
      // The empty set was handled above, so begin() is valid here, and std::next is reached only
      // with two or more members.
      auto it = net.members.begin();
      if (net.members.size() == 1)
        c.label = *it;
      else
        c.label = *it + " \xE2\x86\x94 " + *std::next(it);
    }
  }
  // The members count as well as the label: a net the design calls "RETURN" is still ground when
  // it holds "U1.GND".
  std::string search = c.label;
  for (const auto& m : net.members) search += " " + m;
  c.kind = net_kind(search, net.flags);
  const char* heading = c.kind == "power" ? "Power rail" : c.kind == "ground" ? "Ground return" : "Signal";
  std::string ports;
  for (const auto& m : net.members) {
    if (!ports.empty()) ports += " \xE2\x80\xA2 ";
    ports += m;
  }
  c.text = std::string(heading) + ". Ports on this net: " + ports +
           ". Conductive copper for this net \xE2\x80\x94 wires (red on top, blue on bottom), pads on "
           "each pin, vias and plated through-holes \xE2\x80\x94 all light up together when the net "
           "is selected.";
  return c;
}

// Must stay a strict ordering, as std::stable_sort requires: two candidates equal in kind, label
// and design_named compare false both ways.
bool net_step_less(const NetCandidate& a, const NetCandidate& b) {
  int ra = kind_rank(a.kind), rb = kind_rank(b.kind);
  if (ra != rb) return ra < rb;
  if (a.label != b.label) return a.label < b.label;
  return a.design_named && !b.design_named;
}

// Runs in passes because the array may list elements in any order: each pass completes the maps
// the next one reads. Merging them would lose names and labels for elements that come before the
// ones they refer to.
std::vector<NetCandidate> routed_net_candidates(const json& elements) {
  std::map<std::string, std::string> names;
  std::map<std::string, std::string> labels;
  std::map<std::string, Net> nets;
  std::map<std::string, std::string> trace_keys;
  std::set<std::string> routed;
  // Every named source_net by id: its place in the file and its name.
  std::map<std::string, std::pair<size_t, std::string>> design_nets;
  // Per net key, the best design name so far, by place in the file.
  std::map<std::string, size_t> design_name_place;
  // Every source_net's flags by id, named or not.
  std::map<std::string, RailFlags> rail_flags;
  // Per source_net id, the keys of the traces that join it.
  std::map<std::string, std::vector<std::string>> net_trace_keys;

  for (size_t i = 0; i < elements.size(); ++i) {
    const json& el = elements[i];
    if (cj::has_type(el, "source_component")) {
      const std::string* id = cj::text(el, "source_component_id");
      const std::string* name = cj::text(el, "name");
      if (id && name) names[*id] = *name;
    } else if (cj::has_type(el, "source_net")) {
      const std::string* id = cj::text(el, "source_net_id");
      const std::string* name = cj::text(el, "name");
      // Flags are kept even for a nameless source_net, which can still decide the kind of a net.
      if (id) rail_flags[*id] = {flag(el, "is_power"), flag(el, "is_ground")};
      if (id && name && !name->empty()) design_nets[*id] = {i, *name};
    }
  }
  for (const auto& el : elements) {
    if (!cj::has_type(el, "source_port")) continue;
    labels[cj::text_or(el, "source_port_id", "")] = port_label(el, names);
  }
  for (const auto& el : elements) {
    if (!cj::has_type(el, "source_trace")) continue;
    const std::string* conn = cj::text(el, "subcircuit_connectivity_map_key");
    const std::string* trace_id = cj::text(el, "source_trace_id");
    // The connectivity key puts several traces into one net; a trace without that member is
    // grouped under its own id. A key that is present but empty does not fall back, and the trace
    // is skipped below.
    const std::string* key = conn ? conn : trace_id;
    // Only traces with both ids non-empty enter trace_keys and net_trace_keys, the two maps that
    // routing is resolved through.
    const bool keyed = trace_id && conn && !trace_id->empty() && !conn->empty();
    if (keyed) trace_keys[*trace_id] = *conn;
    if (!key || key->empty()) continue;
    Net& net = nets[*key];
    net.key = *key;
    if (const json* ports = cj::array_member(el, "connected_source_port_ids")) {
      for (const auto& p : *ports) {
        if (!p.is_string()) continue;
        auto it = labels.find(p.get_ref<const std::string&>());
        // The set's insert result keeps in_trace_order free of repeats when several traces share a
        // port. Ids with no known port are dropped.
        if (it != labels.end() && net.members.insert(it->second).second) net.in_trace_order.push_back(it->second);
      }
    }
    if (const json* joined = cj::array_member(el, "connected_source_net_ids")) {
      for (const auto& sn : *joined) {
        if (!sn.is_string()) continue;
        const std::string& id = sn.get_ref<const std::string&>();
        if (keyed) net_trace_keys[id].push_back(*conn);
        // Flags accumulate over all joined source_nets, so one flagged net is enough and a later
        // unflagged one cannot clear it.
        if (auto f = rail_flags.find(id); f != rail_flags.end()) {
          net.flags.power = net.flags.power || f->second.power;
          net.flags.ground = net.flags.ground || f->second.ground;
        }
        auto named = design_nets.find(id);
        if (named == design_nets.end()) continue;
        // The name earliest in the file wins, whatever order the traces join them in: with places
        // 9 and then 4, the second replaces the first. `fresh` is needed because a new entry
        // already holds its own place, so the strict comparison alone would never store the first
        // name.
        auto [place, fresh] = design_name_place.try_emplace(*key, named->second.first);
        if (fresh || named->second.first < place->second) {
          place->second = named->second.first;
          net.design_name = named->second.second;
        }
      }
    }
  }
  // Ids that belong to no keyed trace are ignored.
  auto route_trace = [&](std::string_view trace_id) {
    auto it = trace_keys.find(std::string(trace_id));
    if (it != trace_keys.end()) routed.insert(it->second);
  };
  for (const auto& el : elements) {
    if (!cj::has_type(el, "pcb_trace")) continue;
    const std::string name = cj::text_or(el, "connection_name", "");
    std::string_view view = name;
    // A connection name may join several ids with "__". "source_trace_1__source_net_2" is read as
    // two pieces, the first looked up as a trace, the second as a source_net that can route
    // several keys at once. On the last piece `sep` is npos, so substr takes the whole rest before
    // the loop ends.
    for (;;) {
      size_t sep = view.find("__");
      std::string_view piece = view.substr(0, sep);
      // 13 is the length of "source_trace_"; a shorter piece is compared whole and simply differs.
      if (piece.substr(0, 13) == "source_trace_") {
        route_trace(piece);
      } else if (auto joined = net_trace_keys.find(std::string(piece)); joined != net_trace_keys.end()) {
        routed.insert(joined->second.begin(), joined->second.end());
      }
      if (sep == std::string_view::npos) break;
      view.remove_prefix(sep + 2);
    }
    // Checked in addition to the connection name, so either one can mark the net.
    if (const std::string* trace_id = cj::text(el, "source_trace_id")) route_trace(*trace_id);
  }

  std::vector<NetCandidate> out;
  for (const auto& [key, net] : nets)
    if (auto c = net_walkthrough_step(net, routed)) out.push_back(std::move(*c));
  // The map yields nets in key order and the sort is stable, so full ties keep key order and the
  // output is repeatable.
  std::stable_sort(out.begin(), out.end(), net_step_less);
  return out;
}

// Expects candidates already sorted by net_step_less. The empty check also guards front(), which
// is undefined on an empty vector.
void append_net_steps(json& steps, const std::vector<NetCandidate>& candidates) {
  if (candidates.empty()) return;
  steps.push_back({
      {"id", "nets-intro"},
      {"title", "Nets panel \xE2\x80\x94 x-ray copper view"},
      {"text",
       "Press T (or click the \xE2\x8B\xA7 toolbar button). The FR4 substrate fades to x-ray, "
       "every routed pcb_trace lifts off the baked surface as a live polygon mesh, and the "
       "Nets HUD on the right groups all " +
           std::to_string(candidates.size()) +
           " routed nets into Power / Ground / Signal. Showing one net below as a sample; "
           "click any other net in the HUD to highlight it."},
      {"focus", {{"kind", "netsMode"}}},
      {"minMs", 6000},
  });
  const NetCandidate& sample = candidates.front();
  // The focus carries the label, not the net key. Labels can repeat, which is why the design-named
  // one sorts first among equals.
  steps.push_back({
      {"id", "net-" + net_slug(sample.label)},
      {"title", sample.label + " \xE2\x80\x94 sample x-ray net"},
      {"text", sample.text},
      {"focus", {{"kind", "net"}, {"name", sample.label}}},
      {"minMs", 7000},
  });
}

}  // namespace brixel
