// A guard for JSON text from outside: nesting deeper than a limit is refused
// before it reaches the parser (and later the writer), both of which recurse
// once per level.
#pragma once

#include <cstddef>
#include <string_view>

namespace brixel {

// Deepest nesting the program reads from any JSON text it did not write.
inline constexpr size_t kMaxJsonDepth = 512;

// True when no array or object in `text` lies more than `max_depth` levels
// deep. Brackets inside strings do not count; the text need not be valid JSON.
bool json_depth_within(std::string_view text, size_t max_depth = kMaxJsonDepth);

}  // namespace brixel
