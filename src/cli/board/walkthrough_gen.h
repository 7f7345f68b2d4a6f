// `brixel walkthrough-gen`: derives walkthrough.json from the built board.
#pragma once

#include <chrono>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "cli/board/walkthrough_doc.h"
#include "cli/cli_args.h"
#include "common/error.h"

namespace brixel {

// The steps of the board's walkthrough, from its elements (the net step's
// among them) and its package.json.
nlohmann::json walkthrough_steps(const nlohmann::json& elements, const PackageFacts& facts);

// package.json and circuit.json are read only when they are regular files.
// <project>/walkthrough.json is replaced by a rename (a link there is never
// followed); an `--out` path is written as the user named it.
Status generate_walkthrough(const WalkthroughGenArgs& args);

// The same, stamped with the given moment (tests pin the clock).
Status generate_walkthrough_at(const WalkthroughGenArgs& args, std::chrono::system_clock::time_point now);

// "a, b, c" for up to six names; more gives the first six and "…+N more".
std::string join_names_capped(const std::vector<std::string>& names);

// Print the "could not read" line and its hint, and return the short error.
Error fail_missing_package_json(const std::filesystem::path& path, const Error& cause);
Error fail_missing_circuit_json(const std::filesystem::path& path, const Error& cause);

}  // namespace brixel
