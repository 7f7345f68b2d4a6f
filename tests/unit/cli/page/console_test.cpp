/*
 * Checks how a page's console entries become terminal text. JSON goes into console_line with a
 * flag for colour, and one line ending in a line feed comes back; console_level_filter turns a
 * level option into a list of lower-case words.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/page/console.h"

namespace brixel {
namespace {

using json = nlohmann::json;

TEST(ConsoleFormat, LinesTable) {
  // The number is right-aligned in six columns and widens past that, and milliseconds print as
  // seconds with three decimals: 61042 gives 61.042. Levels match with their case, so "WARN" gets
  // the plain LOG label. Fields of the wrong type count as 0 or empty text.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"seq":7,"ts_ms":61042,"level":"warn","text":"slow"})", "[     7] 61.042 WRN slow\n"},
      {R"({"seq":8,"ts_ms":5,"level":"error","text":"boom"})", "[     8] 0.005 ERR boom\n"},
      {R"({"seq":9,"ts_ms":1000,"level":"info","text":"i"})", "[     9] 1.000 LOG i\n"},
      {R"({"seq":10,"ts_ms":0,"level":"WARN","text":"caps"})", "[    10] 0.000 LOG caps\n"},
      {R"({"seq":1234567,"ts_ms":1,"text":"wide"})", "[1234567] 0.001 LOG wide\n"},
      {R"({"seq":-1,"ts_ms":"x","level":3,"text":null})", "[     0] 0.000 LOG \n"},
      {R"("not an object")", "[     0] 0.000 LOG \n"},
      // The page's controls are shown, its line feeds too: one entry, one line.
      {R"({"seq":3,"ts_ms":0,"text":"done\nOK: forged line\r\u001b[2J\tend"})",
       "[     3] 0.000 LOG done\\x0AOK: forged line\\x0D\\x1B[2J\tend\n"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(console_line(json::parse(in), false), want) << in;
}

TEST(ConsoleFormat, ColoursOnlyTheLabelAndTime) {
  auto line = console_line(json::parse(R"({"seq":1,"ts_ms":2000,"level":"log","text":"hi"})"), true);
  EXPECT_EQ(line, "[     1] \x1b[2m2.000\x1b[0m \x1b[1;36mLOG\x1b[0m hi\n");
  EXPECT_NE(console_line(json::parse(R"({"level":"warn"})"), true).find("\x1b[1;33mWRN"), std::string::npos);
  EXPECT_NE(console_line(json::parse(R"({"level":"error"})"), true).find("\x1b[1;31mERR"), std::string::npos);
}

TEST(ConsoleFormat, LevelFilterWords) {
  using V = std::vector<std::string>;
  EXPECT_EQ(console_level_filter("WARN, error"), (V{"warn", "error"}));
  // Empty parts are kept, so "warn,," gives three words and an empty option gives one empty word.
  EXPECT_EQ(console_level_filter("warn,,"), (V{"warn", "", ""}));
  EXPECT_EQ(console_level_filter(" Log "), (V{"log"}));
  EXPECT_EQ(console_level_filter(""), (V{""}));
}

}  // namespace
}  // namespace brixel
