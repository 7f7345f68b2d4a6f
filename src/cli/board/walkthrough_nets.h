// The routed nets of a board and the two walkthrough steps that introduce the
// Nets panel with one sample net.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace brixel {

// What the board itself says of a net: a source_net it joins carries
// is_power or is_ground true.
struct RailFlags {
  bool power = false;
  bool ground = false;
};

// "ground", "power" or "signal": the flags first, then the rail and signal
// names in the search text (the net's label and members, blank-separated),
// by the rule the page groups its nets with.
std::string net_kind(std::string_view search_text, RailFlags flags);

// One net: its key and its port labels ("U1.VOUT"), in byte order.
struct Net {
  std::string key;
  std::set<std::string> members;
  // The same labels in the order the net's traces list them, each once: the
  // first with a pin tag names a net the design left unnamed, as the page does.
  std::vector<std::string> in_trace_order;
  // The design's name for the net (a named source_net its traces join), or
  // empty.
  std::string design_name;
  RailFlags flags;
};

struct NetCandidate {
  std::string label;
  std::string text;
  std::string kind;  // "power", "ground" or "signal"
  bool design_named = false;
};

// Nothing when the net's key is not routed.
std::optional<NetCandidate> net_walkthrough_step(const Net& net, const std::set<std::string>& routed_keys);

// Power before ground before signal, then labels in byte order; of two equal
// labels the design's goes first, as the page finds a name.
bool net_step_less(const NetCandidate& a, const NetCandidate& b);

// Every routed net of the element array, sorted by net_step_less. A net is
// routed when a pcb_trace names one of its traces in its connection name or
// source_trace_id, or names a source_net one of its traces joins.
std::vector<NetCandidate> routed_net_candidates(const nlohmann::json& elements);

// Appends "nets-intro" and the sample net step; nothing without candidates.
void append_net_steps(nlohmann::json& steps, const std::vector<NetCandidate>& candidates);

}  // namespace brixel
