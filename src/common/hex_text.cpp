/*
 * Splits each byte into two digits, high half first: 0x2f becomes "2" and then "f".
 */
#include "common/hex_text.h"

namespace brixel {

std::string lower_hex(const unsigned char* bytes, size_t size) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0xf];
  }
  return out;
}

}  // namespace brixel
