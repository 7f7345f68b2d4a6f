// Keeps a project's walkthrough.json in step with its board.
#pragma once

#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>

namespace brixel {

// Called by `start` before serving and by `export-wiki` before staging, with
// the project directory. Regenerates <project>/walkthrough.json when it is
// missing, was copied from another project, names components the board does
// not have, or was made from another circuit.json. Never fails and never asks:
// an unbuilt project or an unreadable package.json is left alone silently, an
// array-form file or one without provenance is never overwritten. Its lines go
// to standard error, each starting "[walkthrough] "; a regeneration prints the
// generator's own "OK:" line on standard output.
void ensure_walkthrough_fresh(const std::filesystem::path& project_dir);

// The names of the board's components, each once (an empty one too).
std::set<std::string> component_names(const nlohmann::json& elements);

// First component name the walkthrough uses that circuit.json does not hold.
std::optional<std::string> find_unknown_refdes(const nlohmann::json& walkthrough,
                                               const std::filesystem::path& circuit_json);

// True when the recorded circuit.json digest is missing or differs.
bool circuit_hash_changed(const nlohmann::json& walkthrough, const std::filesystem::path& circuit_json);

}  // namespace brixel
