// The escape that makes outside text safe to show on a terminal.
#include "common/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace brixel {
namespace {

TEST(TerminalText, EscapeTable) {
  struct Case {
    std::string in;
    std::string kept;     // line feeds kept: text of several lines
    std::string escaped;  // line feeds shown too: one line
  };
  const Case cases[] = {
      {"plain \xE2\x80\xA2 text", "plain \xE2\x80\xA2 text", "plain \xE2\x80\xA2 text"},
      {"tab\tstays", "tab\tstays", "tab\tstays"},
      {"line\nfeed", "line\nfeed", "line\\x0Afeed"},
      // a project name that would print a line of its own after ours
      {"demo\r\nOK: wrote 0 step(s)", "demo\\x0D\nOK: wrote 0 step(s)", "demo\\x0D\\x0AOK: wrote 0 step(s)"},
      {std::string("nul\0bel\x07", 8), "nul\\x00bel\\x07", "nul\\x00bel\\x07"},
      {"\x1b[1mbold\x1b[0m", "\\x1B[1mbold\\x1B[0m", "\\x1B[1mbold\\x1B[0m"},
      {"\x1f\x20\x7e\x7f", "\\x1F ~\\x7F", "\\x1F ~\\x7F"},
      // C1 as UTF-8 shows its code point; its neighbours are ordinary text
      {"\xC2\x80\xC2\x9F\xC2\xA0\xC2\x7F", "\\x80\\x9F\xC2\xA0\xC2\\x7F", "\\x80\\x9F\xC2\xA0\xC2\\x7F"},
      // invalid UTF-8 stays as it is, a lone C1 byte included
      {"\x9B\xC2\xFF\xC2", "\x9B\xC2\xFF\xC2", "\x9B\xC2\xFF\xC2"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escape_controls(c.in), c.kept) << c.in;
    EXPECT_EQ(escape_controls(c.in, LineFeeds::Escape), c.escaped) << c.in;
    // Shown text has no controls left: a second pass changes nothing.
    EXPECT_EQ(escape_controls(c.kept), c.kept) << c.in;
    EXPECT_EQ(escape_controls(c.escaped, LineFeeds::Escape), c.escaped) << c.in;
  }
}

}  // namespace
}  // namespace brixel
