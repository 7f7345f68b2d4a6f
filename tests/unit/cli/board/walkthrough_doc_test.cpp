/*
 * Covers the pieces from which a walkthrough file is put together: the time stamp, the facts taken
 * from package.json, the digest, the rendered JSON and the text helpers for slugs, names and
 * capitals. Each is called on its own with fixed input and compared exactly, since the files are
 * kept on disk and read again later. No test here touches the file system or the current time.
 */
#include "cli/board/walkthrough_doc.h"
#include "common/sha256.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/board/walkthrough_text.h"

namespace brixel {
namespace {

using nlohmann::json;

TEST(WalkthroughDoc, GeneratedAtFractionTable) {
  const int64_t t = 1797253509;  // 2026-12-14T13:05:09Z
  // The fraction is left out at zero and otherwise takes the shortest of three, six or nine digits
  // that loses nothing. So 120000000 ns gives .120, 120500000 gives .120500 and 5 gives
  // .000000005, leading zeros included.
  const std::pair<uint32_t, const char*> cases[] = {
      {0, "2026-12-14T13:05:09+00:00"},
      {120000000, "2026-12-14T13:05:09.120+00:00"},
      {120500000, "2026-12-14T13:05:09.120500+00:00"},
      {5000000, "2026-12-14T13:05:09.005+00:00"},
      {5000, "2026-12-14T13:05:09.000005+00:00"},
      {5, "2026-12-14T13:05:09.000000005+00:00"},
      {999999999, "2026-12-14T13:05:09.999999999+00:00"},
  };
  for (const auto& [ns, want] : cases) EXPECT_EQ(rfc3339_utc(t, ns), want) << ns;
  EXPECT_EQ(rfc3339_utc(0, 0), "1970-01-01T00:00:00+00:00");
  // The overload for clock times must choose its digits by the value, not by the clock's
  // resolution: 120 ms gives .120 even where the clock ticks in nanoseconds.
  auto tp = std::chrono::system_clock::time_point(std::chrono::seconds(t) + std::chrono::milliseconds(120));
  EXPECT_EQ(rfc3339_utc(tp), "2026-12-14T13:05:09.120+00:00");
}

TEST(WalkthroughDoc, PackageFactsTable) {
  struct Case {
    const char* package;
    const char* name;
    const char* project;
    const char* description;  // nullptr: none
  };
  // The project name is what follows the last dot, or the whole name if there is none. An empty
  // description counts as none, and a member of the wrong type, or a package that is not an
  // object, is treated as absent and does not throw.
  const Case cases[] = {
      {R"({"name":"acme.board","description":"A board"})", "acme.board", "board", "A board"},
      {R"({"name":"board","description":""})", "board", "board", nullptr},
      {R"({"description":7})", "", "", nullptr},
      {R"({"name":5})", "", "", nullptr},
      {R"(["name"])", "", "", nullptr},
  };
  for (const auto& c : cases) {
    auto facts = package_facts(json::parse(c.package));
    EXPECT_EQ(facts.package_name, c.name) << c.package;
    EXPECT_EQ(facts.project_name, c.project) << c.package;
    EXPECT_EQ(facts.description.has_value(), c.description != nullptr) << c.package;
    if (c.description) EXPECT_EQ(*facts.description, c.description);
  }
}

// Lower case matters because a stored digest is later compared as text, where the same digest in
// capitals counts as a changed board.
TEST(WalkthroughDoc, Sha256IsLowerCaseHex) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(WalkthroughDoc, RenderSortsKeysIndentsByTwoAndEndsAtTheBrace) {
  PackageFacts facts{"acme.board", "board", std::nullopt};
  // The keys are given out of order and the text mixes characters that JSON must escape with some
  // it need not. Quotes, backslashes and control characters come out escaped, while the slash and
  // the UTF-8 letters stay as they are. An empty array stays on one line, and no newline follows
  // the last brace.
  json doc = {{"steps", json::array({{{"title", "Caf\xC3\xA9 \xE2\x80\x94 \xC2\xB5"},
                                      {"text", "line\nbreak \"q\" \\ / \x01\t"},
                                      {"id", "intro"},
                                      {"minMs", 5000},
                                      {"highlight", json::array()},
                                      {"focus", {{"zoomTight", true}, {"name", "U1"}, {"kind", "component"}}}}})},
              {"_meta", walkthrough_meta("00ff", facts, "2026-12-14T13:05:09+00:00")}};
  EXPECT_EQ(render_walkthrough(doc),
            "{\n"
            "  \"_meta\": {\n"
            "    \"circuit_json_sha256\": \"00ff\",\n"
            "    \"do_not_edit_by_hand\": \"re-run `brixel walkthrough-gen` after changing the board; hand-edits "
            "will be overwritten\",\n"
            "    \"generated_at\": \"2026-12-14T13:05:09+00:00\",\n"
            "    \"generated_by\": \"brixel walkthrough-gen\",\n"
            "    \"package_name\": \"acme.board\",\n"
            "    \"project_name\": \"board\"\n"
            "  },\n"
            "  \"steps\": [\n"
            "    {\n"
            "      \"focus\": {\n"
            "        \"kind\": \"component\",\n"
            "        \"name\": \"U1\",\n"
            "        \"zoomTight\": true\n"
            "      },\n"
            "      \"highlight\": [],\n"
            "      \"id\": \"intro\",\n"
            "      \"minMs\": 5000,\n"
            "      \"text\": \"line\\nbreak \\\"q\\\" \\\\ / \\u0001\\t\",\n"
            "      \"title\": \"Caf\xC3\xA9 \xE2\x80\x94 \xC2\xB5\"\n"
            "    }\n"
            "  ]\n"
            "}");
}

TEST(WalkthroughText, SlugTable) {
  // Each character other than a letter, digit or underscore becomes one dash, and runs are not
  // merged: space, arrow, space gives three, the arrow counting once despite its three bytes.
  // Dashes at the ends are dropped, so the arrow alone leaves nothing. Only ASCII letters are
  // lowered. The literals are split before "BER" because B and E would be read as part of the hex
  // escape.
  const std::pair<const char*, const char*> cases[] = {
      {"R5.pin1 \xE2\x86\x94 U3.pin2", "r5-pin1---u3-pin2"},
      {"VOUT", "vout"},
      {"GND_A", "gnd_a"},
      {"..x..", "x"},
      {"\xE2\x86\x94", ""},
      {"\xC3\x9C"
       "BER.pin1",
       "\xC3\x9C"
       "ber-pin1"},                                        // non-ASCII letters stay as they are
      {"\xE2\x85\xA0.\xD9\xA3", "\xE2\x85\xA0-\xD9\xA3"},  // Roman numeral, Arabic-Indic digit
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(net_slug(in), want) << in;
}

TEST(WalkthroughText, NormalizedProjectNames) {
  // Unlike the slug, this drops separators altogether and lowers letters beyond ASCII too, so two
  // spellings of one project compare equal.
  const std::pair<const char*, const char*> cases[] = {
      {"My-Board_v2", "myboardv2"},
      {"myboardv2", "myboardv2"},
      {"\xC3\x9C"
       "ber Platine",
       "\xC3\xBC"
       "berplatine"},
      {"\xCE\xA3\xCE\x99\xCE\xA3", "\xCF\x83\xCE\xB9\xCF\x82"},  // final sigma under full lower-casing
      {"--", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(normalize_project_name(in), want) << in;
}

TEST(WalkthroughText, UnicodeUpperIsFull) {
  // The sharp s becomes two letters in full upper-casing, so the result can have more characters
  // than the input; a mapping of one character to one could not give this. ascii_upper leaves the
  // bytes of the accented letter alone.
  EXPECT_EQ(unicode_upper("usb-c stra\xC3\x9F"
                          "e"),
            "USB-C STRASSE");
  EXPECT_EQ(ascii_upper("vout\xC3\xA9"), "VOUT\xC3\xA9");
}

}  // namespace
}  // namespace brixel
