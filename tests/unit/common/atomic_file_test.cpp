/*
 * Tests replacing a file by way of a companion file that is renamed over the target. The names of
 * the companions come from a function the caller passes in, so the tests can force collisions and
 * see how many names were asked for. An empty result means success; otherwise it tells the step,
 * the error number and the companion's path.
 */
#include "common/atomic_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace brixel {
namespace {

namespace fs = std::filesystem;
using Step = AtomicWriteFailure::Step;

// A file that cannot be opened reads as empty text.
std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_plain(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Hands out the given companion names in turn, remembering how many it gave.
struct Names {
  std::vector<std::string> names;
  size_t given = 0;
  std::function<std::string()> fn() {
    // Once the list is used up the last name is repeated, so one name can serve several attempts.
    // The function holds a pointer to this object, which must outlive it.
    return [this] { return names[std::min(given++, names.size() - 1)]; };
  }
};

std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> out;
  // Directory iteration has no defined order, hence the sort below.
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class AtomicFileTest : public ::testing::Test {
 protected:
  testing::TempFolder folder{"brixel-unit-atomic"};
  // Initialized from folder, so it must stay declared after it.
  fs::path target = folder.dir() / "target";
  std::string temp(int n) const { return (folder.dir() / ("companion-" + std::to_string(n))).string(); }
};

TEST_F(AtomicFileTest, ReplacesTheTargetAndLeavesNoCompanion) {
  // Longer than the new text, so a write that did not truncate would leave a visible tail.
  write_plain(target, "an older and longer text");
  Names names{{temp(1)}};
  EXPECT_FALSE(write_file_atomically(target, "new", names.fn()));
  EXPECT_EQ(file_text(target), "new");
  EXPECT_EQ(listing(folder.dir()), std::vector<std::string>{"target"});
}

TEST_F(AtomicFileTest, TakenNamesArePassedOverAndLeftAlone) {
  // One companion name is another's file, one a planted link: neither is
  // written through, neither is removed.
  const fs::path victim = folder.dir() / "victim";
  write_plain(victim, "keep");
  write_plain(temp(1), "theirs");
  fs::create_symlink(victim, temp(2));
  Names names{{temp(1), temp(2), temp(3)}};
  // Three attempts are just enough: two names are taken and the third is free.
  EXPECT_FALSE(write_file_atomically(target, "ours", names.fn(), 3));
  EXPECT_EQ(names.given, 3u);
  EXPECT_EQ(file_text(target), "ours");
  EXPECT_EQ(file_text(temp(1)), "theirs");
  EXPECT_TRUE(fs::is_symlink(temp(2)));
  EXPECT_EQ(file_text(victim), "keep");
}

TEST_F(AtomicFileTest, FailuresNameTheirStep) {
  struct Case {
    const char* what;
    const char* companion;  // under the test's folder
    std::function<void(const fs::path& dir)> arrange;
    int attempts;
    Step step;
    int err;              // 0: any
    bool companion_left;  // a taken name stays; a companion of ours goes
  };
  // In the first case both attempts get the same taken name. In the last, the companion is written
  // but cannot be renamed over a folder that is not empty; the error number for that varies
  // between systems, so it is left open.
  const Case cases[] = {
      {"every name taken", "taken", [](const fs::path& dir) { write_plain(dir / "taken", "theirs"); }, 2, Step::kWrite,
       EEXIST, true},
      {"no folder for the companion", "gone/companion", [](const fs::path&) {}, 1, Step::kWrite, ENOENT, false},
      {"target is a folder with something in it", "companion",
       [](const fs::path& dir) { fs::create_directories(dir / "target" / "sub"); }, 1, Step::kRename, 0, false},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case, so that leftovers of one cannot affect the next.
    testing::TempFolder dir("brixel-unit-atomic");
    c.arrange(dir.dir());
    const std::string name = (dir.dir() / c.companion).string();
    Names names{{name}};
    const auto failure = write_file_atomically((dir.dir() / "target").string(), "bytes", names.fn(), c.attempts);
    ASSERT_TRUE(failure) << c.what;
    EXPECT_EQ(failure->step, c.step) << c.what;
    EXPECT_EQ(failure->temp, name) << c.what;
    if (c.err) EXPECT_EQ(failure->err, c.err) << c.what;
    EXPECT_NE(failure->err, 0) << c.what;
    // The companion must be gone after a failed rename, while a file that already had the name
    // must remain.
    EXPECT_EQ(fs::exists(name), c.companion_left) << c.what;
  }
}

}  // namespace
}  // namespace brixel
