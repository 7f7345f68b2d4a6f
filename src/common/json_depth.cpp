/*
 * Walks JSON text byte by byte without parsing it, tracking bracket depth and the length of the
 * current run. That state stays in the scan object between calls to feed, so a piece may end
 * inside a string or right after a backslash, and pieces must arrive in text order. Once a limit
 * is passed, its flag stays set.
 */
#include "common/json_depth.h"

#include <limits>

namespace brixel {

bool json_depth_within(std::string_view text, size_t max_depth) {
  JsonTextScan scan(max_depth, std::numeric_limits<size_t>::max());
  scan.feed(text);
  return !scan.too_deep();
}

size_t JsonTextScan::feed(std::string_view piece) {
  size_t first = std::string_view::npos;
  // Taken before the loop, so a text that passed a limit in an earlier piece gives npos from here
  // on.
  const bool passed_before = too_deep_ || run_too_long_;
  auto passed = [&](size_t at, bool& which) {
    which = true;
    if (!passed_before && first == std::string_view::npos) first = at;
  };
  for (size_t i = 0; i < piece.size(); ++i) {
    const char c = piece[i];
    ++run_;
    if (in_string_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        in_string_ = false;
      }
    } else {
      switch (c) {
        case '"':
          in_string_ = true;
          in_word_ = false;
          run_ = 1;
          break;
        case '[':
        case '{':
          in_word_ = false;
          if (++depth_ > max_depth_ && !too_deep_) passed(i, too_deep_);
          break;
        case ']':
        case '}':
          in_word_ = false;
          // An unmatched closer at depth 0 is ignored; decrementing would wrap the unsigned count
          // to a huge depth.
          if (depth_ > 0) --depth_;
          break;
        case ',':
        case ':':
        case ' ':
        case '\t':
        case '\n':
        case '\r':
          in_word_ = false;
          break;
        default:
          // A number begins where a word does with a minus or a digit.
          if (!in_word_ && (c == '-' || (c >= '0' && c <= '9'))) run_ = 1;
          in_word_ = true;
          break;
      }
    }
    if (run_ > max_run_ && !run_too_long_) passed(i, run_too_long_);
  }
  return first;
}

}  // namespace brixel
