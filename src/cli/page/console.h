// `brixel console`: the page's forwarded console log, optionally followed.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_args.h"
#include "common/error.h"

namespace brixel {

// "--level WARN, error" gives {"warn", "error"}; empty pieces stay empty words.
std::vector<std::string> console_level_filter(const std::string& level);

// One printed line (with its newline) for an entry, colours only when asked.
std::string console_line(const nlohmann::json& entry, bool colour);

Status run_console(const ConsoleArgs& args);

}  // namespace brixel
