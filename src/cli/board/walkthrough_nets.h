// The routed nets of a board and the two walkthrough steps that introduce the
// Nets panel with one sample net.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brixel {

// One net: its key and its port labels ("U1.VOUT"), in byte order.
struct Net {
  std::string key;
  std::set<std::string> members;
};

struct NetCandidate {
  std::string label;
  std::string text;
  std::string kind;  // "power", "ground" or "signal"
};

// Nothing when the net's key is not routed.
std::optional<NetCandidate> net_walkthrough_step(const Net& net, const std::set<std::string>& routed_keys);

// Power before ground before signal, then labels in byte order.
bool net_step_less(const NetCandidate& a, const NetCandidate& b);

// Every routed net of the element array, sorted by net_step_less.
std::vector<NetCandidate> routed_net_candidates(const nlohmann::json& elements);

// Appends "nets-intro" and the sample net step; nothing without candidates.
void append_net_steps(nlohmann::json& steps, const std::vector<NetCandidate>& candidates);

}  // namespace brixel
