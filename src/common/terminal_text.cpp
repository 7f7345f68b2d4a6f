/*
 * Copies text while turning control characters into visible escapes, so that a terminal prints
 * them and does not act on them. escape_controls handles plain lines and can let complete colour
 * codes through, while escape_json_c1 touches only C1 pairs and writes them in JSON's own escape
 * form.
 */
#include "common/terminal_text.h"

namespace brixel {
namespace {

// UTF-8 writes U+0080 to U+009F as C2 80 to C2 9F, so the second byte equals the control's value.
bool is_c1_pair(unsigned char lead, unsigned char next) { return lead == 0xC2 && next >= 0x80 && next <= 0x9F; }

bool is_plain_control(unsigned char c, LineFeeds line_feeds) {
  if (c == '\t') return false;
  if (c == '\n') return line_feeds == LineFeeds::Escape;
  return c < 0x20 || c == 0x7F;
}

constexpr char kUpperDigits[] = "0123456789ABCDEF";
constexpr char kLowerDigits[] = "0123456789abcdef";

void append_hex(std::string& out, unsigned char value) {
  out += "\\x";
  out += kUpperDigits[value >> 4];
  out += kUpperDigits[value & 0x0F];
}

// Length of the colour code at `at` (ESC "[" parameters "m"), 0 for none.
size_t colour_code_at(std::string_view text, size_t at) {
  if (at + 2 >= text.size() || text[at] != '\x1b' || text[at + 1] != '[') return 0;
  for (size_t i = at + 2; i < text.size(); ++i) {
    const char c = text[i];
    if (c == 'm') return i + 1 - at;
    // Any other byte means this is no colour code, and the caller then escapes the ESC: ESC "[2J"
    // gives 0 at the J, while ESC "[1;31m" gives 7.
    if (!(c >= '0' && c <= '9') && c != ';' && c != ':') return 0;
  }
  return 0;
}

}  // namespace

std::string escape_controls(std::string_view text, LineFeeds line_feeds, ColourCodes colours) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (colours == ColourCodes::Keep) {
      if (const size_t n = colour_code_at(text, i)) {
        out.append(text.substr(i, n));
        // The loop's own increment takes the last step past the code.
        i += n - 1;
        continue;
      }
    }
    if (is_plain_control(c, line_feeds)) {
      append_hex(out, c);
    } else if (i + 1 < text.size() && is_c1_pair(c, static_cast<unsigned char>(text[i + 1]))) {
      // The increment consumes both bytes of the pair: C2 9B becomes "\x9B".
      append_hex(out, static_cast<unsigned char>(text[++i]));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string escape_json_c1(std::string_view json_text) {
  // Outside strings JSON text is ASCII, so every C1 pair lies in a string.
  std::string out;
  out.reserve(json_text.size());
  for (size_t i = 0; i < json_text.size(); ++i) {
    const auto c = static_cast<unsigned char>(json_text[i]);
    if (i + 1 < json_text.size() && is_c1_pair(c, static_cast<unsigned char>(json_text[i + 1]))) {
      const auto code = static_cast<unsigned char>(json_text[++i]);
      out += "\\u00";
      out += kLowerDigits[code >> 4];
      out += kLowerDigits[code & 0x0F];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace brixel
