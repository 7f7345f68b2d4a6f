// Bytes as lower-case hexadecimal, two digits a byte.
#pragma once

#include <cstddef>
#include <string>

namespace brixel {

std::string lower_hex(const unsigned char* bytes, size_t size);

}  // namespace brixel
