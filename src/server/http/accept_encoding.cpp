/*
 * Decides from one header value whether a gzip body may be sent. The value is split at commas into
 * codings and each coding at its first semicolon from its parameters, where the first "q" settles
 * acceptance. A verdict on gzip by name outranks the one on "*".
 */
#include "server/http/accept_encoding.h"

#include <algorithm>
#include <cctype>

namespace brixel {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values other than EOF, hence the casts.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A quality value is "0", "0." or "0.0" to "0.000" only when it refuses;
// anything else that parses (or nothing at all) accepts.
bool quality_refuses(std::string_view params) {
  while (!params.empty()) {
    const size_t semi = params.find(';');
    std::string_view param = trim(params.substr(0, semi));
    params = semi == std::string_view::npos ? std::string_view() : params.substr(semi + 1);
    const size_t eq = param.find('=');
    if (eq == std::string_view::npos || !equals_ignoring_case(trim(param.substr(0, eq)), "q")) continue;
    const std::string_view value = trim(param.substr(eq + 1));
    if (value.empty() || value.front() != '0') return false;
    // For "0" the range is empty and all_of is true, so it refuses; "0.5" stops at the 5 and
    // accepts.
    return std::all_of(value.begin() + 1, value.end(), [](char c) { return c == '.' || c == '0'; });
  }
  return false;
}

}  // namespace

bool accepts_gzip(std::optional<std::string_view> accept_encoding) {
  if (!accept_encoding) return false;
  // Unset means the coding was not named, which differs from refused: "gzip;q=0, *" leaves gzip
  // false and any true, and the answer is no. Among repeated entries one acceptance is enough.
  std::optional<bool> gzip;
  std::optional<bool> any;
  std::string_view rest = *accept_encoding;
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    const size_t semi = item.find(';');
    const std::string_view coding = trim(item.substr(0, semi));
    const bool accepted = semi == std::string_view::npos || !quality_refuses(item.substr(semi + 1));
    if (equals_ignoring_case(coding, "gzip") || equals_ignoring_case(coding, "x-gzip")) {
      gzip = gzip.value_or(false) || accepted;
    } else if (coding == "*") {
      any = any.value_or(false) || accepted;
    }
  }
  if (gzip) return *gzip;
  return any.value_or(false);
}

}  // namespace brixel
