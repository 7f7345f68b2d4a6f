// The escape that makes outside text safe to show on a terminal.
#include "common/terminal_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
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

// A build's colours may stay; every other sequence is shown as before.
TEST(TerminalText, ColourCodesKeptOnlyWhenAsked) {
  const std::pair<std::string, std::string> cases[] = {
      {"\x1b[1mbold\x1b[0m", "\x1b[1mbold\x1b[0m"},
      {"\x1b[m\x1b[38;5;208m\x1b[38:2::1:2:3m", "\x1b[m\x1b[38;5;208m\x1b[38:2::1:2:3m"},
      {"\x1b[2J\x1b[1;1H", "\\x1B[2J\\x1B[1;1H"},  // erase and move: not colours
      {"\x1b[?25l\x1b[31", "\\x1B[?25l\\x1B[31"},  // private mode; cut short
      {"\x1b]0;title\x07", "\\x1B]0;title\\x07"},
      {"\xc2\x9b"
       "31m",
       "\\x9B"
       "31m"},  // the C1 form of the same code
      {"\x1b\x1b[32m", "\\x1B\x1b[32m"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(escape_controls(in, LineFeeds::Keep, ColourCodes::Keep), want) << in;
    EXPECT_EQ(escape_controls(in, LineFeeds::Keep, ColourCodes::Keep),
              escape_controls(want, LineFeeds::Keep, ColourCodes::Keep))
        << in;
    EXPECT_EQ(escape_controls(in).find('\x1b'), std::string::npos) << in;
  }
}

TEST(TerminalText, JsonC1Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"{\"title\":\"a\xc2\x9b"
       "2Jb\"}",
       "{\"title\":\"a\\u009b2Jb\"}"},
      {"[\"\xc2\x80\xc2\x9f\"]", "[\"\\u0080\\u009f\"]"},
      {"{\"k\xc2\x85\":1}", "{\"k\\u0085\":1}"},  // keys too
      // U+00A0 and other text stay as they are, escapes already written too
      {"[\"\xc2\xa0 \xe2\x80\x94 \\u001b \xc2\x7f\"]", "[\"\xc2\xa0 \xe2\x80\x94 \\u001b \xc2\x7f\"]"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(escape_json_c1(in), want) << in;
    if (in.empty()) continue;
    const auto before = nlohmann::json::parse(in, nullptr, false);
    if (before.is_discarded()) continue;
    EXPECT_EQ(nlohmann::json::parse(want), before) << in;  // still the same value
  }
  // Every C1 control written by the JSON writer comes back the same.
  std::string all;
  for (int c = 0x80; c <= 0x9F; ++c) all += {'\xc2', static_cast<char>(c)};
  const nlohmann::json doc = {{"text", all}};
  const std::string shown = escape_json_c1(doc.dump(2));
  EXPECT_EQ(nlohmann::json::parse(shown), doc);
  EXPECT_EQ(shown.find('\xc2'), std::string::npos);
}

}  // namespace
}  // namespace brixel
