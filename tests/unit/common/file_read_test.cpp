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

#include "common/utf8.h"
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
    std::string bytes;  // or the cause of read_regular_file's error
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
    EXPECT_EQ(c.ok ? *read : read.error().one_line(),
              c.ok ? c.bytes : "reading " + (dir / c.name).string() + ": " + c.bytes)
        << c.name;
    auto text = read_utf8_regular_file(dir / c.name);
    EXPECT_EQ(text.ok(), c.ok) << c.name;
  }
  EXPECT_EQ(read_utf8_regular_file(dir / "latin1.json").error().root_cause(), "stream did not contain valid UTF-8");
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
  EXPECT_EQ(open_regular_file(path, st, 9).error().root_cause(), "larger than 9 bytes");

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

// Bytes that arrive in pieces are UTF-8 exactly when they are whole, wherever
// the pieces split a character, and in as many pieces as they come.
TEST(FileRead, Utf8InPiecesAsWhole) {
  const std::string texts[] = {
      "plain",
      "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x94\x8C",
      "\xC3",
      "\xE2\x80",
      "\xC3\xA9\x80",
      "\xED\xA0\x80",
      "\xF4\x90\x80\x80",
      "\xC0\xAF",
      "\xFF",
      "ok\xE2\x80\x94\xE2",
  };
  for (const std::string& text : texts) {
    const bool whole = is_valid_utf8(text);
    for (size_t a = 0; a <= text.size(); ++a) {
      for (size_t b = a; b <= text.size(); ++b) {
        Utf8Stream stream;
        stream.feed(std::string_view(text).substr(0, a));
        stream.feed(std::string_view(text).substr(a, b - a));
        for (char c : text.substr(b)) stream.feed(std::string_view(&c, 1));
        EXPECT_EQ(stream.valid(), whole) << text << " split at " << a << ", " << b;
      }
    }
  }
}

// A file read in pieces gives every byte, and its bound holds as it is read.
TEST(FileRead, ChunksGiveEveryByteWithinTheBound) {
  testing::TempFolder folder("brixel-file-read-test");
  const fs::path path = folder.dir() / "big.json";
  std::string bytes;
  for (int i = 0; bytes.size() < 700000; ++i) bytes += std::to_string(i) + ",";
  std::ofstream(path, std::ios::binary) << bytes;
  auto chunks = FileChunks::open(path);
  ASSERT_TRUE(chunks);
  std::string got;
  size_t pieces = 0;
  for (std::string_view piece = chunks->next(); !piece.empty(); piece = chunks->next(), ++pieces) got += piece;
  EXPECT_FALSE(chunks->error());
  EXPECT_EQ(got, bytes);
  EXPECT_GT(pieces, 1u);

  auto bounded = FileChunks::open(path, bytes.size() - 1);
  EXPECT_EQ(bounded.error().root_cause(), "larger than " + std::to_string(bytes.size() - 1) + " bytes");
  EXPECT_EQ(FileChunks::open(folder.dir()).error().root_cause(), "not a regular file");
}

}  // namespace
}  // namespace brixel
