// Footprint lookup from lib/*.tsx sources.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "server/project/chip_footprints.h"
#include "temp_folder.h"

namespace brixel {
namespace {

namespace fs = std::filesystem;

// Every call starts from an empty map, because scan_footprint_text adds to the map it is given.
// Without that, a designator found in one row would show up in the next.
std::map<std::string, std::string> scan(std::string_view text) {
  std::map<std::string, std::string> map;
  scan_footprint_text(text, map);
  return map;
}

// Each row pairs a source text with the whole map it must give, so a stray entry fails a row just
// as a missing one does. Rows wanting {} prove that nothing at all was picked up.
TEST(Footprints, SourceTexts) {
  struct Case {
    const char* what;
    const char* text;
    std::map<std::string, std::string> want;
  };
  const Case cases[] = {
      {"name then footprint", R"(<chip name="U1" footprint="soic8" />)", {{"U1", "soic8"}}},
      {"footprint then name", R"(<chip footprint="sot23" name="Q1" />)", {{"Q1", "sot23"}}},
      {"single quotes", R"(<chip name='U2' footprint='tssop8' />)", {{"U2", "tssop8"}}},
      {"props on separate lines with others between",
       "<chip\n  name=\"U1\"\n  manufacturerPartNumber=\"ATTINY85\"\n  footprint=\"soic8\"\n  pinLabels={{ pin1: \"A\" "
       "}}\n/>",
       {{"U1", "soic8"}}},
      {"spaces around the equals sign", "<chip name = \"U3\" footprint\t=\t\"qfn20\" />", {{"U3", "qfn20"}}},
      {"unicode space around the equals sign",
       "<chip name\u00A0=\u3000\"U4\" footprint=\"lga20\" />",
       {{"U4", "lga20"}}},
      {"case and punctuation kept",
       R"(<chip name="U5" footprint="QFN20_w4mm_h4mm_p0.5mm" />)",
       {{"U5", "QFN20_w4mm_h4mm_p0.5mm"}}},
      {"dashes kept", R"(<chip name="Q2" footprint="sot23-6" />)", {{"Q2", "sot23-6"}}},
      {"a > between name and footprint keeps them apart", R"(<chip name="U1" /><resistor footprint="0402" />)", {}},
      {"expression props are not seen", R"(<chip name={"U1"} footprint="soic8" />)", {}},
      {"name must start with a letter or _", R"(<chip name="1U" footprint="soic8" />)", {}},
      {"two chips",
       R"(<chip name="U1" footprint="soic8" /><chip name="U2" footprint="soic14" />)",
       {{"U1", "soic8"}, {"U2", "soic14"}}},
      {"later match of the same designator wins",
       R"(<chip name="U1" footprint="soic8" /><chip name="U1" footprint="soic14" />)",
       {{"U1", "soic14"}}},
      // Pattern B runs after pattern A, so its match wins for the same name.
      {"footprint-first after name-first",
       R"(<a footprint="x1" name="U1" /><b name="U1" footprint="y2" />)",
       {{"U1", "x1"}}},
      {"no footprint prop", R"(<chip name="U1" />)", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(scan(c.text), c.want) << c.what;
}

// Letters, digits and the underscore pass. The percent form is judged as written, not decoded, so
// U%201 fails on its % sign; the empty string fails too.
TEST(Footprints, DesignatorRule) {
  for (const char* good : {"U1", "u_1", "_", "R10", "ABCxyz019"}) EXPECT_TRUE(is_valid_refdes(good)) << good;
  for (const char* bad : {"", "U-1", "U%201", "U 1", "U1.glb", "Ü1", "U/1"}) {
    EXPECT_FALSE(is_valid_refdes(bad)) << bad;
  }
}

class FootprintProject : public ::testing::Test {
 protected:
  // Binary mode writes the bytes exactly as given, which the invalid UTF-8 case needs. The stream
  // is a temporary, closed at the end of the statement, so the text is on disk before a scan
  // starts.
  void put(const std::string& rel, const std::string& text) {
    fs::create_directories((dir_ / rel).parent_path());
    std::ofstream(dir_ / rel, std::ios::binary) << text;
  }
  // Must stay above dir_: members are initialised in order of declaration, and dir_ is a reference
  // taken from this one.
  testing::TempFolder folder_{"brixel-footprints"};
  const fs::path& dir_ = folder_.dir();
};

// Every file carries its own designator, so a file wrongly let in names itself in the failure.
// Only U1 and R1 come from files that qualify.
TEST_F(FootprintProject, OnlyRegularTsxFilesDirectlyInLib) {
  put("lib/index.tsx", R"(<chip name="U1" footprint="soic8" />)");
  put("lib/sub/deep.tsx", R"(<chip name="U2" footprint="soic14" />)");
  put("lib/upper.TSX", R"(<chip name="U3" footprint="tssop8" />)");
  put("lib/.tsx", R"(<chip name="U4" footprint="tssop8" />)");
  put("lib/notes.tsx.txt", R"(<chip name="U5" footprint="tssop8" />)");
  // The chip tag itself is well formed, but the byte 0xFF cannot occur in UTF-8, and U6 is missing
  // from the expected map: one bad byte drops the whole file.
  put("lib/bad.tsx", std::string("<chip name=\"U6\" footprint=\"soic8\" />\xff"));
  put("elsewhere/linked.tsx", R"(<chip name="U7" footprint="soic8" />)");
  // The target is a regular .tsx file with a matching tag, so U7 can only be absent because the
  // entry in lib is a link.
  fs::create_symlink(dir_ / "elsewhere/linked.tsx", dir_ / "lib/linked.tsx");
  put("lib/extra.tsx", R"(<chip footprint="0603" name="R1" />)");

  FootprintScan last;
  auto map = scan_footprints(last, dir_.string());
  ASSERT_TRUE(map.ok());
  EXPECT_EQ(*map, (std::map<std::string, std::string>{{"R1", "0603"}, {"U1", "soic8"}}));

  auto found = footprint_for_refdes(last, dir_.string(), "U1");
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(*found, "soic8");
  // U2 is a valid designator and does exist in lib/sub/deep.tsx, yet it counts as not found
  // because subfolders are not scanned. A malformed designator gets a different message.
  EXPECT_EQ(footprint_for_refdes(last, dir_.string(), "U2").error().message, "no footprint prop for 'U2' in lib/*.tsx");
  EXPECT_EQ(footprint_for_refdes(last, dir_.string(), "U-1").error().message, "invalid refdes");
}

// A project without lib is not an error: the scan succeeds with nothing in it, and a lookup then
// fails with the same message as for any unknown designator.
TEST_F(FootprintProject, NoLibFolderIsAnEmptyMap) {
  FootprintScan last;
  auto map = scan_footprints(last, dir_.string());
  ASSERT_TRUE(map.ok());
  EXPECT_TRUE(map->empty());
  EXPECT_EQ(footprint_for_refdes(last, dir_.string(), "U1").error().message, "no footprint prop for 'U1' in lib/*.tsx");
}

}  // namespace
}  // namespace brixel
