// Left-aligned columns for plain listings, counted in characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brixel {

// `text` padded with blanks to `width` characters (UTF-8 code points); longer
// texts are kept whole. The cell's control characters (line feeds too) are
// shown first, so the padding counts what a terminal shows.
std::string pad_right(std::string_view text, size_t width);
// Right-aligned form of the same.
std::string pad_left(std::string_view text, size_t width);

}  // namespace brixel
