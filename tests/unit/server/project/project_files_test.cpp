// Project files read once per version: what is served is always the file's
// current bytes, and what is kept stays within its bound.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "server/project/project_files.h"
#include "temp_folder.h"

namespace brixel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The bytes a reply would send, from memory or from the sealed copy.
std::string content(const FileBytes& file) {
  if (file.bytes) return *file.bytes;
  std::string out(file.size, '\0');
  if (!file.sealed || pread(*file.sealed->fd, out.data(), out.size(), 0) != static_cast<ssize_t>(out.size()))
    return "<unreadable>";
  return out;
}

class ProjectFiles : public ::testing::Test {
 protected:
  // Written in place (same inode), its modification time an hour back
  // unless `fresh`: old enough to be kept.
  std::string write(const std::string& name, const std::string& bytes, bool fresh = false) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    if (!fresh) {
      const auto old = std::chrono::system_clock::now() - 1h - std::chrono::seconds(++step_);
      const auto secs = std::chrono::duration_cast<std::chrono::seconds>(old.time_since_epoch()).count();
      struct timespec times[2] = {{secs, 0}, {secs, 0}};
      EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    return path;
  }
  testing::TempFolder folder_{"brixel-project-files-test"};
  const fs::path& dir_ = folder_.dir();
  int step_ = 0;
};

TEST_F(ProjectFiles, EveryReadSeesTheFilesCurrentBytes) {
  FileBytesCache cache(1 << 20, 2s);
  const std::string path = write("circuit.json", "[1,2,3]");
  auto first = cache.read(path);
  ASSERT_TRUE(first);
  EXPECT_EQ(content(*first), "[1,2,3]");
  EXPECT_TRUE(first->utf8);
  ASSERT_TRUE(first->sealed) << "kept in a sealed copy";
  EXPECT_EQ(cache.read(path)->sealed->fd, first->sealed->fd) << "kept, not read again";
  EXPECT_NE(pwrite(*first->sealed->fd, "x", 1, 0), 1) << "the copy cannot change";

  struct Case {
    const char* bytes;
    bool fresh;  // modified just now
    bool utf8;
  };
  const Case cases[] = {
      {"[4,5,6]", false, true},      // rewritten in place, same size
      {"[4,\xff,6]", false, false},  // the same size again, no longer UTF-8
      {"[7,8,9]", true, true},       // too fresh to be kept
      {"[7,\xff,9]", true, false},   // rewritten within the file system's time step
      {"[1,2,3,4]", false, true},
  };
  for (const auto& c : cases) {
    write("circuit.json", c.bytes, c.fresh);
    auto file = cache.read(path);
    ASSERT_TRUE(file) << c.bytes;
    EXPECT_EQ(content(*file), c.bytes);
    EXPECT_EQ(file->sealed.has_value(), !c.fresh) << c.bytes;
    EXPECT_EQ(file->utf8, c.utf8) << c.bytes;
    EXPECT_EQ(cache.held_bytes(), c.fresh ? 0u : std::string(c.bytes).size()) << c.bytes;
  }

  fs::remove(path);
  EXPECT_FALSE(cache.read(path));
  EXPECT_EQ(cache.held_bytes(), 0u) << "a removed file lets go of its bytes";
  fs::create_directory(path);
  EXPECT_FALSE(cache.read(path)) << "a folder is no file";
}

TEST_F(ProjectFiles, WhatIsKeptStaysWithinTheBound) {
  FileBytesCache cache(100, 2s);
  const std::string a = write("a.svg", std::string(60, 'a'));
  const std::string b = write("b.svg", std::string(60, 'b'));
  const std::string big = write("big.png", std::string(150, 'x'));
  auto kept_a = cache.read(a);
  ASSERT_TRUE(kept_a);
  EXPECT_EQ(cache.held_bytes(), 60u);
  ASSERT_TRUE(cache.read(b));
  EXPECT_EQ(cache.held_bytes(), 60u) << "the longest unused made room";
  EXPECT_EQ(content(*kept_a), std::string(60, 'a')) << "a reply still holding it keeps its bytes";

  auto large = cache.read(big);
  ASSERT_TRUE(large);
  EXPECT_EQ(content(*large), std::string(150, 'x')) << "served whole";
  EXPECT_FALSE(large->sealed);
  EXPECT_EQ(cache.held_bytes(), 60u) << "but never kept";
}

}  // namespace
}  // namespace brixel
