/*
 * Installs skill documents into a temporary home folder and checks the files, the lines on
 * standard output and the errors. Most tests hand install_skills a small list of their own, so
 * their expected output does not depend on the embedded documents. The last test goes through
 * run_install, which reads HOME from the environment, and has to put the variable back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "circuit_json_test_support.h"
#include "cli/setup/install.h"
#include "temp_folder.h"

namespace brixel {
namespace {

namespace fs = std::filesystem;

// dir refers into folder, so folder must be declared first.
struct TempHome {
  testing::TempFolder folder{"brixel-install-test"};
  const fs::path& dir = folder.dir();
};

using testing::slurp;

TEST(InstallSkills, BuiltinDocumentsAreEmbeddedWithFrontMatter) {
  auto files = builtin_skill_files();
  ASSERT_EQ(files.size(), 4u);
  EXPECT_STREQ(files[0].relative_path, "SKILL.md");
  EXPECT_TRUE(files[0].text.starts_with("---\nname: brixel\n")) << files[0].text.substr(0, 40);
  // A generous lower bound that catches a document embedded empty or cut short, without tying the
  // test to its exact length.
  for (const auto& f : files) EXPECT_GT(f.text.size(), 1000u) << f.relative_path;
}

TEST(InstallSkills, WritesEveryFileAndReportsEach) {
  TempHome home;
  const std::vector<SkillFile> files = {{"SKILL.md", "skill", "brixel SKILL.md"},
                                        {"guides/a.md", "guide a", "a guide"}};
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(install_skills(home.dir.string(), files).ok());
  const std::string out = ::testing::internal::GetCapturedStdout();
  const fs::path target = home.dir / ".claude/skills/brixel";
  EXPECT_EQ(out, "OK: installed brixel SKILL.md to " + (target / "SKILL.md").string() + "\nOK: installed a guide to " +
                     (target / "guides/a.md").string() + "\n");
  EXPECT_EQ(slurp(target / "SKILL.md"), "skill");
  EXPECT_EQ(slurp(target / "guides/a.md"), "guide a");

  // A second run rewrites the same files with the same lines.
  std::ofstream(target / "SKILL.md") << "something much longer than before";
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(install_skills(home.dir.string(), files).ok());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), out);
  // The file held a longer text before the second run, so leftovers behind "skill" would show that
  // it was not truncated.
  EXPECT_EQ(slurp(target / "SKILL.md"), "skill");
}

TEST(InstallSkills, RemovesStaleFoldersOfOlderVersions) {
  TempHome home;
  const fs::path skills = home.dir / ".claude/skills";
  // A file two levels down, so removing the folder has to be recursive.
  fs::create_directories(skills / "velk-usbc/nested");
  std::ofstream(skills / "velk-usbc/nested/SKILL.md") << "old";
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(install_skills(home.dir.string(), {{"SKILL.md", "x", "brixel SKILL.md"}}).ok());
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("OK: removed stale " + (skills / "velk-usbc").string() +
                     " (moved under `brixel/guides/velk-usbc.md`)\n"),
            std::string::npos)
      << out;
  // This folder was not there, so no line may claim its removal.
  EXPECT_EQ(out.find("velk-tscircuit"), std::string::npos);
  EXPECT_FALSE(fs::exists(skills / "velk-usbc"));
}

TEST(InstallSkills, FolderFailureStopsWithTheSystemText) {
  TempHome home;
  // A plain file in the middle of the path makes creating the folders fail with error 20.
  std::ofstream(home.dir / ".claude") << "a file where the folder should be";
  ::testing::internal::CaptureStdout();
  Status s = install_skills(home.dir.string(), {{"SKILL.md", "x", "brixel SKILL.md"}});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().one_line(),
            "creating folder " + (home.dir / ".claude/skills/brixel").string() + ": Not a directory (os error 20)");
}

TEST(InstallSkills, WriteFailureKeepsTheFilesWrittenBefore) {
  TempHome home;
  const fs::path target = home.dir / ".claude/skills/brixel";
  fs::create_directories(target / "guides/b.md");  // a folder in the way of the second file
  ::testing::internal::CaptureStdout();
  Status s = install_skills(home.dir.string(), {{"SKILL.md", "x", "brixel SKILL.md"}, {"guides/b.md", "y", "b guide"}});
  // The line for a file is printed once that file is written, so the first shows although the
  // second fails. Nothing is rolled back.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "OK: installed brixel SKILL.md to " + (target / "SKILL.md").string() + "\n");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().one_line(), "writing " + (target / "guides/b.md").string() + ": Is a directory (os error 21)");
  EXPECT_EQ(slurp(target / "SKILL.md"), "x");
}

TEST(InstallSkills, HomeMustBeSetAndUtf8) {
  const char* saved = std::getenv("HOME");
  // Copied now, because the pointer from getenv may no longer be valid after the variable is
  // changed.
  std::string keep = saved ? saved : "";
  unsetenv("HOME");
  Status unset = run_install({});
  setenv("HOME", "/tmp/\xff-home", 1);
  Status bad = run_install({});
  // Restored before the first ASSERT, which returns on failure and would leave later tests with
  // the bad value.
  if (saved) setenv("HOME", keep.c_str(), 1);
  ASSERT_FALSE(unset.ok());
  EXPECT_EQ(unset.error().message, "environment variable not found");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "environment variable was not valid unicode: \"/tmp/\\xFF-home\"");
  // The refused name must not have led to a folder being created.
  EXPECT_FALSE(fs::exists("/tmp/\xff-home"));
}

}  // namespace
}  // namespace brixel
