/*
 * Checks the small decisions around an export: the names of each format, the base name and entry
 * file read from the project's JSON files, the temp path as seen from the entry's folder, and the
 * final move of the output. The name and entry lookups fall back to fixed defaults, board and
 * lib/index.tsx, when their file is absent, malformed or of the wrong shape, so neither reports an
 * error.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "circuit_json_test_support.h"
#include "cli/export/export.h"

namespace brixel {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::spit;
using testing::TempProject;

// The two names may differ: Gerbers is gerbers to tsci but gets the extension gerbers.zip, and the
// netlist swaps readable-netlist for netlist.txt.
TEST(ExportFormats, TableInFormatOrder) {
  const struct {
    ExportFormat format;
    const char* tsci;
    const char* ext;
  } cases[] = {
      {ExportFormat::KicadZip, "kicad_zip", "kicad.zip"},
      {ExportFormat::KicadPcb, "kicad_pcb", "kicad_pcb"},
      {ExportFormat::Gerbers, "gerbers", "gerbers.zip"},
      {ExportFormat::Step, "step", "step"},
      {ExportFormat::ReadableNetlist, "readable-netlist", "netlist.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(export_format_info(c.format).tsci_name, c.tsci);
    EXPECT_EQ(export_format_info(c.format).extension, c.ext);
  }
}

// In this table no result holds a slash or a dot. The last piece after a slash or dot is used, as
// in a..b giving b, but x./etc gives board because the text after its last dot starts with a
// slash. A name ending in a separator, such as a/b/, also gives board.
TEST(ExportBaseName, FromPackageName) {
  const struct {
    const char* package;  // nullptr: no package.json
    const char* name;
  } cases[] = {
      {nullptr, "board"},
      {"not json", "board"},
      {"[]", "board"},
      {R"({"name": 7})", "board"},
      {R"({"name": "soic-blinker"})", "soic-blinker"},
      {R"({"name": "@velk/molecules.x.foo"})", "foo"},
      {R"({"name": "@@@triple"})", "triple"},
      {R"({"name": "@scope/pkg"})", "pkg"},
      {R"({"name": "out/evil"})", "evil"},
      {R"({"name": "a/b/"})", "board"},
      {R"({"name": "a/.."})", "board"},
      {R"({"name": "x./etc"})", "board"},
      {R"({"name": "a/../../b"})", "board"},
      {R"({"name": "a..b"})", "b"},
      {R"({"name": "@scope/../../etc"})", "board"},
  };
  for (const auto& c : cases) {
    TempProject p;
    if (c.package) p.write_package(c.package);
    EXPECT_EQ(export_base_name(p.dir()), c.name) << (c.package ? c.package : "(none)");
  }
}

TEST(ExportEntry, ConfigOrDefault) {
  const struct {
    const char* config;
    const char* entry;
  } cases[] = {
      {nullptr, "lib/index.tsx"},
      {"{", "lib/index.tsx"},
      {R"({"mainEntrypoint": 3})", "lib/index.tsx"},
      {R"(["index.tsx"])", "lib/index.tsx"},
      {R"({"mainEntrypoint": "index.tsx"})", "index.tsx"},
  };
  // Broken JSON, a number as the value and an array at the top level all lead to the same default
  // as no config.
  for (const auto& c : cases) {
    TempProject p;
    if (c.config) spit(p.dir() / "tscircuit.config.json", c.config);
    EXPECT_EQ(export_entry(p.dir()), c.entry);
  }
}

// A FIFO or /dev/zero under either name must not hang export: such a file
// counts as missing.
TEST(ExportProjectFiles, SpecialFilesCountAsMissing) {
  for (const auto& special : testing::special_files()) {
    TempProject p;
    special.plant(p.dir() / "package.json");
    special.plant(p.dir() / "tscircuit.config.json");
    EXPECT_EQ(export_base_name(p.dir()), "board") << special.what;
    EXPECT_EQ(export_entry(p.dir()), "lib/index.tsx") << special.what;
  }
}

// One step up is needed per folder between the entry and the project: src/boards/main.tsx needs
// two. The entry is normalized first, so lib/../index.tsx needs none. An absolute entry replaces
// the project folder as the starting point, so the path climbs from /elsewhere/lib to the
// filesystem root and descends into work/board.
TEST(ExportTempPath, ClimbsFromTheEntryFolderToTheProject) {
  const fs::path project = "/work/board";
  const struct {
    const char* entry;
    const char* path;
  } cases[] = {
      {"lib/index.tsx", "../__brixel_export.step"},
      {"index.tsx", "__brixel_export.step"},
      {"src/boards/main.tsx", "../../__brixel_export.step"},
      {"./lib/index.tsx", "../__brixel_export.step"},
      {"lib/../index.tsx", "__brixel_export.step"},
      {"/elsewhere/lib/index.tsx", "../../work/board/__brixel_export.step"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(export_relative_temp_path(project, c.entry, "__brixel_export.step"), c.path) << c.entry;
}

TEST(MoveExportOutput, CopiesThenDeletes) {
  TempProject p;
  const fs::path temp = p.dir() / "__brixel_export.step";
  const fs::path out = p.dir() / "out.step";
  spit(temp, "STEP");
  // The old content is longer than the new, so a copy that failed to truncate would leave a
  // visible tail.
  spit(out, "older and longer");
  ASSERT_TRUE(move_export_output(temp, out).ok());
  EXPECT_EQ(slurp(out), "STEP");
  EXPECT_FALSE(fs::exists(temp));

  auto missing = move_export_output(p.dir() / "gone", out);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().one_line(), "copying " + (p.dir() / "gone").string() + " to " + out.string() +
                                            ": No such file or directory (os error 2)");
}

}  // namespace
}  // namespace brixel
