// The start-up hint when the project's @tscircuit/cli differs from the
// registry's latest version.
#pragma once

#include <string>

namespace brixel {

// Reads the installed version, asks the registry (npm_config_registry when
// set, else the public npm registry) for the latest one, and writes one
// "HINT:" line to standard error when the two texts differ. Silent on any
// failure. Meant for a detached thread of its own.
void check_cli_version(std::string project_dir);

// The registry document asked for: "<base>/@tscircuit/cli/latest".
std::string cli_latest_url();

}  // namespace brixel
