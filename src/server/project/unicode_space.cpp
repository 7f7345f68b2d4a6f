/*
 * Recognises white space directly in the UTF-8 bytes, without decoding the text; trimming uses the
 * same test at both ends, front first.
 */
#include "server/project/unicode_space.h"

namespace brixel {

size_t unicode_space_at(std::string_view s) {
  static constexpr std::string_view kMultiByte[] = {
      "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
      "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
  if (s.empty()) return 0;
  if (s[0] == ' ' || (s[0] >= '\t' && s[0] <= '\r')) return 1;
  for (std::string_view w : kMultiByte) {
    if (s.starts_with(w)) return w.size();
  }
  return 0;
}

std::string trim_unicode_space(std::string_view s) {
  for (size_t n; (n = unicode_space_at(s)) != 0;) s.remove_prefix(n);
  for (bool trimmed = true; trimmed && !s.empty();) {
    trimmed = false;
    // The longest character listed takes three bytes. For "a" followed by U+00A0, the last byte
    // alone matches nothing, but the last two match as a whole and are cut.
    for (size_t len = 1; len <= 3 && len <= s.size(); ++len) {
      if (unicode_space_at(s.substr(s.size() - len)) == len) {
        s.remove_suffix(len);
        trimmed = true;
        break;
      }
    }
  }
  return std::string(s);
}

}  // namespace brixel
