/*
 * Checks how an output path is placed inside a project and how a finished export file is then
 * moved there. The first test feeds made-up paths to place_in_project, which splits each into a
 * project root and the names below it. The second hands such root-and-names pairs to
 * move_into_project on real temporary folders. Its moves run in sequence on one project, so later
 * steps rely on files that earlier ones left behind.
 */
#include "cli/export/export_output.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "circuit_json_test_support.h"

namespace brixel {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::spit;
using testing::TempProject;

// Roots are matched by whole names after dots are resolved: out/../x.step leaves just x.step,
// while /real/boardroom shares letters with /real/board but is outside. The root itself counts as
// outside too, as no file name remains.
TEST(PlaceInProject, LexicallyBelowARoot) {
  const std::vector<fs::path> roots = {"/real/board", "/link/board"};
  const struct {
    const char* output;
    const char* root;  // nullptr: outside the project
    std::vector<std::string> parts;
  } cases[] = {
      {"/real/board/board.step", "/real/board", {"board.step"}},
      {"/real/board/fab/rev-a/x.step", "/real/board", {"fab", "rev-a", "x.step"}},
      {"/link/board/./out/x.step", "/link/board", {"out", "x.step"}},
      {"/real/board/out/../x.step", "/real/board", {"x.step"}},
      {"/real/boardroom/x.step", nullptr, {}},
      {"/real/board/../x.step", nullptr, {}},
      {"/real/board", nullptr, {}},
      {"/elsewhere/x.step", nullptr, {}},
  };
  for (const auto& c : cases) {
    const ProjectPlace place = place_in_project(c.output, roots);
    EXPECT_EQ(place.parts, c.parts) << c.output;
    // For an outside path the empty parts are the whole answer; root is not checked.
    if (c.root) EXPECT_EQ(place.root, fs::path(c.root)) << c.output;
  }
}

TEST(MoveIntoProject, NeverThroughALink) {
  TempProject p;
  TempProject outside;
  const fs::path project = p.dir();
  // A successful move consumes the temp file, so it has to be planted again before the next one.
  auto plant = [&] { spit(project / "__brixel_export.netlist.txt", "NETLIST"); };

  // A committed folder link is refused, naming it, and nothing lands outside.
  fs::create_directory_symlink(outside.dir(), project / "out");
  plant();
  ::testing::internal::CaptureStderr();
  auto refused = move_into_project(project, "__brixel_export.netlist.txt", {project, {"out", "evil.netlist.txt"}});
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(refused.ok());
  // The returned error stays short; the offending link is named on stderr.
  EXPECT_EQ(refused.error().message, "output path refused");
  EXPECT_EQ(err, "ERROR: " + (project / "out").string() +
                     " is a symbolic link: export writes nothing through a link in the project\n");
  EXPECT_FALSE(fs::exists(outside.dir() / "evil.netlist.txt"));
  EXPECT_TRUE(fs::exists(project / "__brixel_export.netlist.txt"));

  // A link at the file's own name is replaced, its target untouched.
  spit(outside.dir() / "victim.txt", "keep");
  fs::create_symlink(outside.dir() / "victim.txt", project / "board.netlist.txt");
  // No plant() is needed here, because the refused move left the temp file in place.
  ASSERT_TRUE(move_into_project(project, "__brixel_export.netlist.txt", {project, {"board.netlist.txt"}}).ok());
  EXPECT_FALSE(fs::is_symlink(project / "board.netlist.txt"));
  EXPECT_EQ(slurp(project / "board.netlist.txt"), "NETLIST");
  EXPECT_EQ(slurp(outside.dir() / "victim.txt"), "keep");

  // Missing folders are made; the root may itself be reached through a link.
  plant();
  fs::create_directory_symlink(project, outside.dir() / "via");
  ASSERT_TRUE(
      move_into_project(project, "__brixel_export.netlist.txt", {outside.dir() / "via", {"fab", "a", "b.txt"}}).ok());
  EXPECT_EQ(slurp(project / "fab" / "a" / "b.txt"), "NETLIST");
  EXPECT_FALSE(fs::exists(project / "__brixel_export.netlist.txt"));

  // A plain file where a folder should be: the system's word.
  plant();
  // board.netlist.txt is the regular file the second move put there, so opening it as a folder
  // fails with ENOTDIR.
  auto blocked = move_into_project(project, "__brixel_export.netlist.txt", {project, {"board.netlist.txt", "x"}});
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().one_line(),
            "opening folder " + (project / "board.netlist.txt").string() + ": Not a directory (os error 20)");
}

}  // namespace
}  // namespace brixel
