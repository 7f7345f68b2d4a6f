#include "common/terminal_text.h"

namespace brixel {
namespace {

bool is_c1_pair(unsigned char lead, unsigned char next) { return lead == 0xC2 && next >= 0x80 && next <= 0x9F; }

bool is_plain_control(unsigned char c, LineFeeds line_feeds) {
  if (c == '\t') return false;
  if (c == '\n') return line_feeds == LineFeeds::Escape;
  return c < 0x20 || c == 0x7F;
}

void append_hex(std::string& out, unsigned char value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += "\\x";
  out += kDigits[value >> 4];
  out += kDigits[value & 0x0F];
}

}  // namespace

std::string escape_controls(std::string_view text, LineFeeds line_feeds) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (is_plain_control(c, line_feeds)) {
      append_hex(out, c);
    } else if (i + 1 < text.size() && is_c1_pair(c, static_cast<unsigned char>(text[i + 1]))) {
      append_hex(out, static_cast<unsigned char>(text[++i]));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace brixel
