// A guard for JSON text from outside: nesting deeper than a limit is refused
// before it reaches the parser (and later the writer), both of which recurse
// once per level, and so is a run of text longer than a limit with no string
// or number beginning in it: the parser keeps every byte since the last one
// began (for its messages), so a long string, a long number or a long run of
// brackets and literals costs that much memory, twice for a string.
#pragma once

#include <cstddef>
#include <string_view>

namespace brixel {

// Deepest nesting the program reads from any JSON text it did not write.
inline constexpr size_t kMaxJsonDepth = 512;

// Most bytes in a row with no string or number beginning among them that
// the program reads from a project's JSON: a string or number alone holds far
// less in any real file, and so does a run of brackets.
inline constexpr size_t kMaxJsonRunBytes = 16 << 20;

// True when no array or object in `text` lies more than `max_depth` levels
// deep. Brackets inside strings do not count; the text need not be valid JSON.
bool json_depth_within(std::string_view text, size_t max_depth = kMaxJsonDepth);

// Both limits over text that arrives in pieces, as a parser would meet it.
class JsonTextScan {
 public:
  explicit JsonTextScan(size_t max_depth = kMaxJsonDepth, size_t max_run = kMaxJsonRunBytes)
      : max_depth_(max_depth), max_run_(max_run) {}

  // Follows the next piece whole. Gives the offset in it of the first byte
  // that passes a limit, when that is the text's first such byte; else npos.
  size_t feed(std::string_view piece);

  // Whether the text so far has passed either limit.
  bool too_deep() const { return too_deep_; }
  bool run_too_long() const { return run_too_long_; }

 private:
  size_t max_depth_;
  size_t max_run_;
  size_t depth_ = 0;
  size_t run_ = 0;  // bytes since a string or number last began
  bool in_string_ = false;
  bool escaped_ = false;
  bool in_word_ = false;  // a number or literal is being read
  bool too_deep_ = false;
  bool run_too_long_ = false;
};

}  // namespace brixel
