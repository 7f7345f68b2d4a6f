/*
 * Steps through bytes one UTF-8 sequence at a time: validation stops at the first bad sequence,
 * while the lossy copy writes U+FFFD in its place and goes on.
 */
#include "common/utf8.h"

#include <cstdint>

namespace brixel {
namespace {

// Length of the valid sequence starting at i, or 0 with `bad` set to the
// length of the maximal prefix of a valid sequence (at least 1).
size_t valid_sequence(std::string_view s, size_t i, size_t& bad) {
  const auto at = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t b0 = at(i);
  bad = 1;
  if (b0 < 0x80) return 1;
  size_t need;
  // Only the second byte's range varies: E0 and F0 raise its floor against overlong forms, ED
  // lowers its ceiling against surrogates, F4 against values above U+10FFFF.
  uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return 0;
    uint8_t b = at(i + k);
    uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) return 0;
    // E2 82 41 fails at k = 2 with `bad` at 2, so the lossy copy writes one U+FFFD and resumes at
    // 41.
    bad = k + 1;
  }
  return need + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  size_t bad = 0;
  for (size_t i = 0; i < bytes.size();) {
    size_t n = valid_sequence(bytes, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t bad = 0;
  for (size_t i = 0; i < bytes.size();) {
    size_t n = valid_sequence(bytes, i, bad);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace brixel
