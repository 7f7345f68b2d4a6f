// Project files are opened without waiting and read only when they are
// regular files within the bound; the program's own reads keep going to EOF.
#include "common/file_read.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "temp_folder.h"

namespace brixel {
namespace {

namespace fs = std::filesystem;

TEST(FileRead, OnlyRegularFilesWithinTheBoundAreRead) {
  testing::TempFolder folder("brixel-file-read-test");
  const fs::path dir = folder.dir();
  std::ofstream(dir / "plain.json", std::ios::binary) << "[1,2]";
  std::ofstream(dir / "empty.json", std::ios::binary);
  std::ofstream(dir / "latin1.json", std::ios::binary) << "\xff";
  ASSERT_EQ(mkfifo((dir / "fifo.json").c_str(), 0600), 0);  // no writer: a blocking open would hang here
  fs::create_symlink("/dev/zero", dir / "zero.json");
  fs::create_directory(dir / "folder.json");
  std::ofstream(dir / "sparse.json", std::ios::binary);
  ASSERT_EQ(truncate((dir / "sparse.json").c_str(), kMaxProjectFileBytes + 1), 0);

  const std::string too_large = "larger than " + std::to_string(kMaxProjectFileBytes) + " bytes";
  struct Case {
    const char* name;
    std::string bytes;  // or the error of read_regular_file
    bool ok;
  };
  const Case cases[] = {
      {"plain.json", "[1,2]", true},
      {"empty.json", "", true},
      {"fifo.json", "not a regular file", false},
      {"zero.json", "not a regular file", false},
      {"folder.json", "not a regular file", false},
      {"sparse.json", too_large, false},
      {"missing.json", "No such file or directory (os error 2)", false},
  };
  for (const auto& c : cases) {
    auto read = read_regular_file(dir / c.name);
    ASSERT_EQ(read.ok(), c.ok) << c.name;
    EXPECT_EQ(c.ok ? *read : read.error().message, c.bytes) << c.name;
    auto text = read_utf8_regular_file(dir / c.name);
    EXPECT_EQ(text.ok(), c.ok) << c.name;
  }
  EXPECT_EQ(read_utf8_regular_file(dir / "latin1.json").error().message, "stream did not contain valid UTF-8");
  EXPECT_EQ(*read_regular_file(dir / "latin1.json"), "\xff");
}

TEST(FileRead, TheOpenDescriptorBlocksAgainAndHonoursItsBound) {
  testing::TempFolder folder("brixel-file-read-test");
  const fs::path path = folder.dir() / "3d.glb";
  std::ofstream(path, std::ios::binary) << "0123456789";
  struct stat st {};
  auto fd = open_regular_file(path, st, 10);
  ASSERT_TRUE(fd);
  EXPECT_EQ(st.st_size, 10);
  EXPECT_EQ(fcntl(*fd, F_GETFL) & O_NONBLOCK, 0) << "sent and read like any file";
  EXPECT_EQ(fcntl(*fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  close(*fd);
  EXPECT_EQ(open_regular_file(path, st, 9).error().message, "larger than 9 bytes");

  // A file that grows past the bound while it is read.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], "0123456789", 10), 10);
  close(ends[1]);
  EXPECT_EQ(read_fd_bytes(ends[0], 9).error().message, "larger than 9 bytes");
  close(ends[0]);
}

TEST(FileRead, ProcFilesAreReadToTheirEnd) {
  // Regular, with a size of 0: read whole all the same.
  for (const char* path : {"/proc/self/stat", "/proc/self/cmdline"}) {
    auto own = read_file_bytes(path);
    ASSERT_TRUE(own) << path;
    EXPECT_FALSE(own->empty()) << path;
    auto checked = read_regular_file(path);
    ASSERT_TRUE(checked) << path;
    EXPECT_FALSE(checked->empty()) << path;
  }
}

}  // namespace
}  // namespace brixel
