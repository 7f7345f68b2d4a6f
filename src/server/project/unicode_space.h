// Unicode white space (the White_Space property), for trimming texts the way
// users and tools expect.
#pragma once

#include <string>
#include <string_view>

namespace brixel {

// Byte length of the white-space character starting s, 0 when there is none.
size_t unicode_space_at(std::string_view s);

// s without white space at either end.
std::string trim_unicode_space(std::string_view s);

}  // namespace brixel
