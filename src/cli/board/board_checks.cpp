/*
 * Turns the elements of circuit.json into lint findings through three independent checks that
 * share no state. Each check returns at least one finding: its failures, or a single pass when it
 * has none. Build errors give one failure apiece, while the trace and chip checks each sum up the
 * whole board in one finding.
 */
#include "cli/board/board_checks.h"

#include <nlohmann/json.hpp>
#include <string>

#include "cli/board/circuit_json.h"

namespace brixel {
namespace {

using nlohmann::json;
namespace cj = circuit;

constexpr size_t kMessageChars = 140;

// The first `n` Unicode scalar values of valid UTF-8.
std::string first_chars(const std::string& s, size_t n) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // UTF-8 continuation bytes look like 10xxxxxx, so only bytes that start a character count and
    // the cut never splits one. With n = 2, "aéb" (61 C3 A9 62) is cut at index 3, keeping three
    // bytes.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (count == n) return s.substr(0, i);
      ++count;
    }
  }
  return s;
}

std::string error_message(const json& el) {
  auto it = el.find("message");
  // Only an absent message falls back to error_type; one that is present but not a string does
  // not.
  if (it != el.end()) return it->is_string() ? it->get<std::string>() : "(no message)";
  return cj::text_or(el, "error_type", "(no message)");
}

// tscircuit places no body for it: a template's shield headers or castellated edge,
// drawn by their pads and holes alone.
bool not_placed(const json& placement) {
  auto it = placement.find("do_not_place");
  // The type test comes first because get<bool>() throws on a non-boolean; such a value counts as
  // placed.
  return it != placement.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

LintFindings check_build_errors(const json& elements) {
  LintFindings found;
  for (const auto& el : elements) {
    const std::string* type = cj::type_of(el);
    if (!type || !type->ends_with("_error")) continue;
    found.push_back(LintFinding::fail(*type + ": " + first_chars(error_message(el), kMessageChars)));
  }
  if (found.empty()) found.push_back(LintFinding::pass("no build errors in circuit.json"));
  return found;
}

LintFindings check_traces(const json& elements) {
  size_t routed = 0, declared = 0;
  for (const auto& el : elements) {
    if (cj::has_type(el, "pcb_trace")) ++routed;
    if (cj::has_type(el, "source_trace")) ++declared;
  }
  // Partial routing passes: 3 routed of 5 declared is reported, not failed.
  if (declared > 0 && routed == 0) {
    return {LintFinding::fail("autorouter produced 0 pcb_traces for " + std::to_string(declared) +
                              " declared source_traces")};
  }
  return {
      LintFinding::pass("traces: " + std::to_string(routed) + " routed / " + std::to_string(declared) + " declared")};
}

LintFindings check_ghost_chips(const json& elements) {
  const cj::FirstWith placements(elements, "pcb_component", "source_component_id");
  const cj::FirstWith models(elements, "cad_component", "pcb_component_id");
  size_t chips = 0;
  std::string ghosts;
  for (const auto& el : elements) {
    if (!cj::has_type(el, "source_component")) continue;
    const std::string* ftype = cj::text(el, "ftype");
    if (!ftype || *ftype != "simple_chip") continue;
    ++chips;
    const json* placed = placements.find(cj::text_or(el, "source_component_id", ""));
    // Such a chip needs no model, yet it stays in the count of the pass message.
    if (!placed || not_placed(*placed)) continue;
    if (models.find(cj::text_or(*placed, "pcb_component_id", ""))) continue;
    if (!ghosts.empty()) ghosts += ", ";
    ghosts += cj::text_or(el, "name", "?");
  }
  if (!ghosts.empty()) return {LintFinding::fail("ghost chips (no 3D model): " + ghosts)};
  return {LintFinding::pass("every chip has a cad_component (" + std::to_string(chips) + " chips)")};
}

}  // namespace brixel
