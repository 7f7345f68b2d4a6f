#include "common/own_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "temp_folder.h"

namespace brixel {
namespace {

namespace fs = std::filesystem;

// A file is removed only while it is the very one noted: one that another
// process put under the name since, or one never noted, stays.
TEST(OwnFiles, RemovesOnlyTheFileItNoted) {
  testing::TempFolder folder;
  const std::string path = (folder.dir() / "brixel-8850.pid").string();
  const std::string other = (folder.dir() / "other").string();
  struct Case {
    const char* what;
    std::function<void()> after_note;
    bool note;
    bool removed;
  };
  const Case cases[] = {
      {"noted and unchanged", [] {}, true, true},
      {"rewritten in place", [&] { std::ofstream(path, std::ios::trunc) << "2"; }, true, true},
      {"replaced by another's rename",
       [&] {
         std::ofstream(other) << "2";
         fs::rename(other, path);
       },
       true, false},
      {"never noted", [] {}, false, false},
  };
  for (const auto& c : cases) {
    std::ofstream(path, std::ios::trunc) << "1";
    if (c.note) note_own_file(path, *file_identity(path));
    c.after_note();
    remove_own_file(path);
    EXPECT_EQ(!fs::exists(path), c.removed) << c.what;
    // The note is gone: a second removal touches nothing.
    std::ofstream(path, std::ios::trunc) << "3";
    remove_own_file(path);
    EXPECT_TRUE(fs::exists(path)) << c.what;
    fs::remove(path);
  }
}

}  // namespace
}  // namespace brixel
