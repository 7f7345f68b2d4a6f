// A guard for JSON text from outside: nesting deeper than a limit is refused
// before it reaches the parser (and later the writer), both of which recurse
// once per level, and so is a string or number longer than a limit, which
// the parser holds several times over while it reads it.
#pragma once

#include <cstddef>
#include <string_view>

namespace brixel {

// Deepest nesting the program reads from any JSON text it did not write.
inline constexpr size_t kMaxJsonDepth = 512;

// Longest string (its bytes between the quotes, as written) or number the
// program reads from a project's JSON.
inline constexpr size_t kMaxJsonTokenBytes = 16 << 20;

// True when no array or object in `text` lies more than `max_depth` levels
// deep. Brackets inside strings do not count; the text need not be valid JSON.
bool json_depth_within(std::string_view text, size_t max_depth = kMaxJsonDepth);

// Both limits over text that arrives in pieces, as a parser would meet it.
class JsonTextScan {
 public:
  explicit JsonTextScan(size_t max_depth = kMaxJsonDepth, size_t max_token = kMaxJsonTokenBytes)
      : max_depth_(max_depth), max_token_(max_token) {}

  // Follows the next piece whole. Gives the offset in it of the first byte
  // that passes a limit, when that is the text's first such byte; else npos.
  size_t feed(std::string_view piece);

  // Whether the text so far has passed either limit.
  bool too_deep() const { return too_deep_; }
  bool token_too_long() const { return token_too_long_; }

 private:
  size_t max_depth_;
  size_t max_token_;
  size_t depth_ = 0;
  size_t token_ = 0;  // bytes of the string or bare word being read
  bool in_string_ = false;
  bool escaped_ = false;
  bool too_deep_ = false;
  bool token_too_long_ = false;
};

}  // namespace brixel
