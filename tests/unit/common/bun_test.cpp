/*
 * Checks how the bun program is located: through the install under HOME, a fixed fallback folder,
 * and the folders of PATH. The tests steer this by changing the process environment, so each first
 * creates a guard whose destructor puts the variable back. Temporary folders serve as the home and
 * PATH folders.
 */
#include "common/bun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "circuit_json_test_support.h"
#include "common/path_lookup.h"

namespace brixel {
namespace {

// Sets an environment variable for one test and puts the old value back.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    // An unset variable leaves saved_ empty, while one set to "" is saved as an empty string, so
    // the destructor can restore either state exactly.
    if (const char* h = std::getenv(name)) saved_ = h;
  }
  ~EnvGuard() {
    if (saved_)
      setenv(name_, saved_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

struct HomeGuard : EnvGuard {
  HomeGuard() : EnvGuard("HOME") {}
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
  std::filesystem::create_directory(home.dir() / ".bun/bin/bun");
  EXPECT_EQ(locate_bun(), home.dir().native() + "/.bun/bin/bun");
}

TEST(LocateBun, UnsetOrInvalidHomeFallsBackToVelk) {
  HomeGuard guard;
  // The expected result depends on the machine running the test, so it is worked out from the same
  // fixed path first.
  const bool velk_has_bun = std::filesystem::exists("/home/velk/.bun/bin/bun");
  const std::string want = velk_has_bun ? "/home/velk/.bun/bin/bun" : "bun";
  unsetenv("HOME");
  EXPECT_EQ(locate_bun(), want);
  // The byte 0xff never occurs in UTF-8, which makes this HOME invalid although it is set.
  setenv("HOME", "/tmp/\xff", 1);
  EXPECT_EQ(locate_bun(), want);
}

TEST(FindOnPath, TakesTheFirstExecutableFileOfPath) {
  EnvGuard path_guard("PATH");
  testing::TempProject dirs;
  dirs.write("a/tool", "not executable");
  dirs.write("b/tool", "#!/bin/sh\n");
  std::filesystem::permissions(dirs.dir() / "b/tool", std::filesystem::perms::owner_all);
  std::filesystem::create_directories(dirs.dir() / "c/tool");  // a folder is no program
  const std::string a = (dirs.dir() / "a").string(), b = (dirs.dir() / "b").string(), c = (dirs.dir() / "c").string();
  // The search must pass over the folder in c and the file without execute permission in a before
  // it reaches b.
  setenv("PATH", (c + ":" + a + ":" + b).c_str(), 1);
  EXPECT_EQ(find_on_path("tool"), b + "/tool");
  setenv("PATH", (c + ":" + a).c_str(), 1);
  EXPECT_EQ(find_on_path("tool"), std::nullopt);
  // PATH no longer holds b here, so a name containing a slash is taken as a path itself.
  EXPECT_EQ(find_on_path(b + "/tool"), b + "/tool");
  EXPECT_EQ(find_on_path(""), std::nullopt);
}

TEST(FindBun, NoneWithoutAHomeInstallOrABunOnPath) {
  HomeGuard guard;
  EnvGuard path_guard("PATH");
  testing::TempProject home;
  setenv("HOME", home.dir().c_str(), 1);
  // Replaces PATH whole, so a bun installed on the machine cannot be found.
  setenv("PATH", (home.dir() / "bin").c_str(), 1);
  EXPECT_EQ(find_bun(), std::nullopt);
  home.write("bin/bun", "#!/bin/sh\n");
  std::filesystem::permissions(home.dir() / "bin/bun", std::filesystem::perms::owner_all);
  EXPECT_EQ(find_bun(), "bun");  // spawned by name, as locate_bun says
  home.write(".bun/bin/bun", "");
  EXPECT_EQ(find_bun(), home.dir().native() + "/.bun/bin/bun");
}

}  // namespace
}  // namespace brixel
