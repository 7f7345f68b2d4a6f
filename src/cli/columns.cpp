/*
 * Pads UTF-8 text with spaces to a width counted in code points, not bytes; longer text is
 * returned uncut.
 */
#include "cli/columns.h"

namespace brixel {
namespace {

// Skips continuation bytes (10xxxxxx), so a two-byte "é" counts once.
size_t code_points(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

std::string pad_right(std::string_view text, size_t width) {
  std::string out(text);
  const size_t n = code_points(text);
  if (n < width) out.append(width - n, ' ');
  return out;
}

std::string pad_left(std::string_view text, size_t width) {
  const size_t n = code_points(text);
  std::string out = n < width ? std::string(width - n, ' ') : std::string();
  out.append(text);
  return out;
}

}  // namespace brixel
