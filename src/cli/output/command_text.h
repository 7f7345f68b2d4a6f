// Small helpers shared by the command handlers: list joins, shell quoting,
// and the errors several commands construct alike.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "common/error.h"

namespace brixel {

// Joins the string elements of a JSON array; other elements are skipped.
std::string join_with_bullets(const nlohmann::json& array);
std::string join_with_commas(const nlohmann::json& array);

// Single-quotes text for a POSIX shell.
std::string shell_quote(std::string_view text);

Error bun_spawn_error(int errnum);
Error child_wait_error(int errnum);
Error output_copy_error(int errnum);
// "project dir <path> does not exist: <system text>", or "cannot be opened"
// when the system says it is there (no permission, a loop of links).
Error project_dir_error(std::string_view path, int errnum);

}  // namespace brixel
