/*
 * Pins how locate_bun chooses its path from the HOME of the moment: an entry at .bun/bin/bun wins,
 * and the bare name is the last resort. The tests change the process's environment, so each holds
 * a HomeGuard first.
 */
#include "common/bun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "circuit_json_test_support.h"

namespace brixel {
namespace {

// Sets HOME for one test and puts the old value back.
class HomeGuard {
 public:
  // Copies the text, since a later setenv may invalidate getenv's pointer; an unset HOME stays
  // empty here and is unset again at the end.
  HomeGuard() {
    if (const char* h = std::getenv("HOME")) saved_ = h;
  }
  ~HomeGuard() {
    if (saved_)
      setenv("HOME", saved_->c_str(), 1);
    else
      unsetenv("HOME");
  }

 private:
  std::optional<std::string> saved_;
};

TEST(LocateBun, PrefersTheHomeInstallWhenItExists) {
  HomeGuard guard;
  testing::TempProject home;
  setenv("HOME", home.dir().c_str(), 1);
  EXPECT_EQ(locate_bun(), "bun");
  home.write(".bun/bin/bun", "");
  EXPECT_EQ(locate_bun(), home.dir().native() + "/.bun/bin/bun");
  // Any kind of file counts, a folder included.
  std::filesystem::remove(home.dir() / ".bun/bin/bun");
  // Needs the file removed first, as a folder cannot be created over it.
  std::filesystem::create_directory(home.dir() / ".bun/bin/bun");
  EXPECT_EQ(locate_bun(), home.dir().native() + "/.bun/bin/bun");
}

TEST(LocateBun, UnsetOrInvalidHomeFallsBackToVelk) {
  HomeGuard guard;
  // The fallback path depends on the machine, so the expected value is worked out from the same
  // file check.
  const bool velk_has_bun = std::filesystem::exists("/home/velk/.bun/bin/bun");
  const std::string want = velk_has_bun ? "/home/velk/.bun/bin/bun" : "bun";
  unsetenv("HOME");
  EXPECT_EQ(locate_bun(), want);
  // The byte 0xFF never occurs in valid UTF-8.
  setenv("HOME", "/tmp/\xff", 1);
  EXPECT_EQ(locate_bun(), want);
}

}  // namespace
}  // namespace brixel
