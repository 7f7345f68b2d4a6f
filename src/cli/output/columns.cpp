/*
 * Pads listing cells by escaping control characters first and measuring the result.
 */
#include "cli/output/columns.h"

#include "common/terminal_text.h"

namespace brixel {
namespace {

size_t code_points(std::string_view text) {
  size_t n = 0;
  // UTF-8 continuation bytes look like 10xxxxxx and are skipped: C3 A9 counts once.
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

std::string pad_right(std::string_view text, size_t width) {
  std::string out = escape_controls(text, LineFeeds::Escape);
  const size_t n = code_points(out);
  // The test also keeps the unsigned subtraction from wrapping.
  if (n < width) out.append(width - n, ' ');
  return out;
}

std::string pad_left(std::string_view text, size_t width) {
  const std::string shown = escape_controls(text, LineFeeds::Escape);
  const size_t n = code_points(shown);
  std::string out = n < width ? std::string(width - n, ' ') : std::string();
  out += shown;
  return out;
}

}  // namespace brixel
