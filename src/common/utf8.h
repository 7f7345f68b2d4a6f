// UTF-8 validation and lossy decoding.
#pragma once

#include <string>
#include <string_view>

namespace brixel {

bool is_valid_utf8(std::string_view bytes);

// Replaces each maximal invalid subsequence with U+FFFD, as common decoders do.
std::string utf8_lossy(std::string_view bytes);

}  // namespace brixel
