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
  const bool passed_before = too_deep_ || token_too_long_;
  auto passed = [&](size_t at, bool& which) {
    which = true;
    if (!passed_before && first == std::string_view::npos) first = at;
  };
  for (size_t i = 0; i < piece.size(); ++i) {
    const char c = piece[i];
    if (in_string_) {
      if (!escaped_ && c == '"') {
        in_string_ = false;
        token_ = 0;
        continue;
      }
      escaped_ = !escaped_ && c == '\\';
      if (++token_ > max_token_ && !token_too_long_) passed(i, token_too_long_);
      continue;
    }
    switch (c) {
      case '"':
        in_string_ = true;
        token_ = 0;
        break;
      case '[':
      case '{':
        token_ = 0;
        if (++depth_ > max_depth_ && !too_deep_) passed(i, too_deep_);
        break;
      case ']':
      case '}':
        token_ = 0;
        if (depth_ > 0) --depth_;
        break;
      case ',':
      case ':':
      case ' ':
      case '\t':
      case '\n':
      case '\r':
        token_ = 0;
        break;
      default:
        if (++token_ > max_token_ && !token_too_long_) passed(i, token_too_long_);
        break;
    }
  }
  return first;
}

}  // namespace brixel
