// The walkthrough.json document: steps plus a `_meta` provenance header that
// ties the file to one project and one circuit.json.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/element_filter.h"

namespace brixel {

inline constexpr std::string_view kWalkthroughGeneratedBy = "brixel walkthrough-gen";
inline constexpr std::string_view kWalkthroughDoNotEdit =
    "re-run `brixel walkthrough-gen` after changing the board; hand-edits will be overwritten";

// What the walkthrough takes from package.json.
struct PackageFacts {
  std::string package_name;                // "" when missing or not a string
  std::string project_name;                // package_name_after_last_dot
  std::optional<std::string> description;  // only a non-empty string
};

PackageFacts package_facts(const nlohmann::json& package);

// package.json as package_facts reads it: its "name" and "description" when
// they are scalars, nothing else held (kProjectJsonBounds).
JsonRead read_package_json(const std::filesystem::path& path);

// RFC 3339 UTC with "+00:00"; the fraction shows milli-, micro- or nanoseconds,
// whichever is exact, and is left out at a whole second.
std::string rfc3339_utc(int64_t unix_seconds, uint32_t nanos);
std::string rfc3339_utc(std::chrono::system_clock::time_point t);

nlohmann::json walkthrough_meta(std::string_view circuit_sha256, const PackageFacts& facts,
                                std::string_view generated_at);

// Sorted keys, two-space indentation, no final newline.
std::string render_walkthrough(const nlohmann::json& doc);

}  // namespace brixel
