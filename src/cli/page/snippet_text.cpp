/*
 * Turns text, numbers and page function names into pieces of JavaScript source.
 */
#include "cli/page/snippet_text.h"

#include <charconv>
#include <nlohmann/json.hpp>

namespace brixel {

// dump() adds the quotes and escapes; with the replace handler, invalid UTF-8 becomes U+FFFD
// instead of throwing.
std::string js_string_literal(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string js_number(double value) {
  // Fixed notation can need over 300 characters, as for 1e308.
  char buf[512];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

std::string call_window_function(PageFunction function, std::string_view arguments) {
  const std::string f(function.name());
  return "if (typeof window." + f + " === 'function') return window." + f + "(" + std::string(arguments) +
         "); return {error: \"" + f + " helper not in shell \xE2\x80\x94 update brixel\"};";
}

}  // namespace brixel
