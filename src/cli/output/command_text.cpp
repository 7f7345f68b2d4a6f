/*
 * Builds the joined lists, quoted words and error values that command handlers print or return;
 * nothing here does any output.
 */
#include "cli/output/command_text.h"

#include <cerrno>
#include <nlohmann/json.hpp>

#include "common/utf8.h"

namespace brixel {
namespace {

std::string join_strings(const nlohmann::json& array, std::string_view sep) {
  std::string out;
  // A flag, not a test for empty output: ["", "a"] must still give ", a".
  bool first = true;
  if (!array.is_array()) return out;
  for (const auto& el : array) {
    if (!el.is_string()) continue;
    if (!first) out += sep;
    out += el.get_ref<const std::string&>();
    first = false;
  }
  return out;
}

}  // namespace

// The escaped bytes are U+2022, the bullet, in UTF-8.
std::string join_with_bullets(const nlohmann::json& array) { return join_strings(array, " \xE2\x80\xA2 "); }

std::string join_with_commas(const nlohmann::json& array) { return join_strings(array, ", "); }

std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped quote
    // added and the quoting reopened: it's becomes 'it'\''s'.
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

Error bun_spawn_error(int errnum) { return Error("failed to spawn bun: " + os_error_text(errnum)); }

Error child_wait_error(int errnum) { return Error("wait failed: " + os_error_text(errnum)); }

Error output_copy_error(int errnum) { return Error("output copy failed: " + os_error_text(errnum)); }

Error project_dir_error(std::string_view path, int errnum) {
  // A folder that is there but closed to us exists all the same.
  const bool absent = errnum == ENOENT || errnum == ENOTDIR;
  return Error("project dir " + utf8_lossy(path) + (absent ? " does not exist: " : " cannot be opened: ") +
               os_error_text(errnum));
}

}  // namespace brixel
