/*
 * Checks the whole life of an access token: choosing its folder, generating and comparing it, then
 * writing, reading and removing its file for a port. The file functions find their folder through
 * the environment, so the fixture points XDG_RUNTIME_DIR at a temporary folder before each test
 * and restores it afterwards. Tests then either let the write create the brixel folder or prepare
 * it themselves with chosen permissions. Reading has three outcomes that the tests keep apart: a
 * token, no file, and a refusal.
 */
#include "common/access_token.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <tuple>

#include "temp_folder.h"

namespace brixel {
namespace {

namespace fs = std::filesystem;

// lstat looks at a link itself rather than its target. The mask keeps the setuid, setgid and
// sticky bits, so a comparison with 0700 also fails on one of those.
mode_t mode_of(const fs::path& path) {
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// XDG_RUNTIME_DIR pointed at a folder of the test's own for its duration.
class AccessTokenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    if (old) saved_ = old;
    setenv("XDG_RUNTIME_DIR", runtime.dir().c_str(), 1);
  }
  void TearDown() override {
    if (saved_) {
      setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
  }
  testing::TempFolder runtime{"brixel-runtime"};
  // The fixture only computes this path. The folder does not exist until a write or the test
  // creates it.
  fs::path folder() const { return runtime.dir() / "brixel"; }

 private:
  // Empty when the variable was unset, which is different from set to an empty text; TearDown then
  // unsets it again.
  std::optional<std::string> saved_;
};

TEST(AccessTokenFolder, RuntimeFolderElseTheHomeFolder) {
  using Text = std::optional<std::string>;
  // The inputs are passed in, so the environment plays no part. An empty or relative path counts
  // as unset: "relative/dir" with home "/home/u" falls back to the home folder. A trailing slash
  // does not double the separator. The user id 1000 shows up only in the /tmp name.
  const std::tuple<Text, Text, std::string> cases[] = {
      {"/run/user/1000", "/home/u", "/run/user/1000/brixel"},
      {"/run/user/1000/", std::nullopt, "/run/user/1000/brixel"},
      {"/", "/home/u", "/brixel"},
      {std::nullopt, "/home/u", "/home/u/.cache/brixel/run"},
      {"", "/home/u/", "/home/u/.cache/brixel/run"},
      {"relative/dir", "/home/u", "/home/u/.cache/brixel/run"},
      {std::nullopt, "/", "/.cache/brixel/run"},
      // Without any home folder: the per-user name in /tmp is all there is.
      {std::nullopt, std::nullopt, "/tmp/brixel-1000"},
      {std::nullopt, "relative/home", "/tmp/brixel-1000"},
  };
  for (const auto& [runtime, home, want] : cases)
    EXPECT_EQ(token_folder(runtime, home, 1000), want)
        << runtime.value_or("<unset>") << " " << home.value_or("<unset>");
}

TEST(AccessTokenValue, HexOf128RandomBits) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    auto token = make_access_token();
    ASSERT_TRUE(token.ok());
    // 32 hex digits of 4 bits each make 128 bits.
    EXPECT_EQ(token->size(), 32u);
    EXPECT_EQ(token->find_first_not_of("0123456789abcdef"), std::string::npos) << *token;
    seen.insert(*token);
  }
  // A repeated token would leave the set smaller than the number of rounds.
  EXPECT_EQ(seen.size(), 20u);
}

TEST(AccessTokenValue, MatchesOnlyItself) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  EXPECT_TRUE(token_matches(token, token));
  EXPECT_FALSE(token_matches(token, "0123456789abcdef0123456789abcdee"));
  EXPECT_FALSE(token_matches(token, token.substr(1)));
  EXPECT_FALSE(token_matches(token, token + "0"));
  EXPECT_FALSE(token_matches(token, ""));
  // Two empty texts are equal but still do not match, so an absent token cannot be met by sending
  // none.
  EXPECT_FALSE(token_matches("", ""));
}

TEST_F(AccessTokenTest, WrittenPrivatelyReadBackAndRemoved) {
  EXPECT_EQ(token_file_path(8850), (folder() / "brixel-8850.token").string());
  ASSERT_TRUE(write_access_token(8850, "0123456789abcdef0123456789abcdef").ok());
  EXPECT_EQ(mode_of(folder()), 0700u);
  EXPECT_EQ(mode_of(folder() / "brixel-8850.token"), 0600u);
  auto read = read_access_token(8850);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->value_or(""), "0123456789abcdef0123456789abcdef");
  // Nothing but the token file stays in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);

  // The second write goes over an existing file and must replace its content.
  ASSERT_TRUE(write_access_token(8850, "ffffffffffffffffffffffffffffffff").ok());
  EXPECT_EQ(read_access_token(8850)->value_or(""), "ffffffffffffffffffffffffffffffff");
  remove_access_token(8850);
  auto gone = read_access_token(8850);
  // A missing file is a successful read without a value, not an error.
  ASSERT_TRUE(gone.ok());
  EXPECT_FALSE(gone->has_value());
}

// Without XDG_RUNTIME_DIR: a private folder in the home folder, made with
// its missing parents, never a name in the shared /tmp.
TEST_F(AccessTokenTest, WithoutARuntimeFolderInTheHomeFolder) {
  const char* old_home = std::getenv("HOME");
  const std::optional<std::string> saved_home = old_home ? std::optional<std::string>(old_home) : std::nullopt;
  testing::TempFolder home{"brixel-home"};
  unsetenv("XDG_RUNTIME_DIR");
  setenv("HOME", home.dir().c_str(), 1);
  const fs::path run = home.dir() / ".cache/brixel/run";
  EXPECT_EQ(token_file_path(8850), (run / "brixel-8850.token").string());
  ASSERT_TRUE(write_access_token(8850, "0123456789abcdef0123456789abcdef").ok());
  EXPECT_EQ(mode_of(run), 0700u);
  EXPECT_EQ(mode_of(run / "brixel-8850.token"), 0600u);
  EXPECT_EQ(read_access_token(8850)->value_or(""), "0123456789abcdef0123456789abcdef");
  remove_access_token(8850);
  EXPECT_FALSE(fs::exists(run / "brixel-8850.token"));
  // The fixture restores only XDG_RUNTIME_DIR, so HOME is put back here.
  if (saved_home) {
    setenv("HOME", saved_home->c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

TEST_F(AccessTokenTest, APlantedLinkIsReplacedNotFollowed) {
  fs::create_directory(folder(), runtime.dir());
  // Mode 0700 makes the folder acceptable, which leaves the planted link as the only oddity.
  fs::permissions(folder(), fs::perms::owner_all);
  const fs::path target = runtime.dir() / "target";
  std::ofstream(target) << "keep";
  fs::create_symlink(target, folder() / "brixel-8850.token");
  ASSERT_TRUE(write_access_token(8850, "0123456789abcdef0123456789abcdef").ok());
  EXPECT_FALSE(fs::is_symlink(folder() / "brixel-8850.token"));
  std::ifstream in(target);
  std::string kept;
  in >> kept;
  // Writing through the link would have replaced this text with the token.
  EXPECT_EQ(kept, "keep");
}

TEST_F(AccessTokenTest, UnusableFoldersAreRefused) {
  const fs::path elsewhere = runtime.dir() / "elsewhere";
  fs::create_directory(elsewhere);
  // The link's target is private itself, so that case can be refused only for being a link.
  fs::permissions(elsewhere, fs::perms::owner_all);
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string why;
  };
  const Case cases[] = {
      {"a link", [&] { fs::create_directory_symlink(elsewhere, folder()); }, "it is a symbolic link"},
      {"a file", [&] { std::ofstream(folder()) << "x"; }, "it is not a folder"},
      {"group-writable",
       [&] {
         fs::create_directory(folder());
         // Set explicitly because the umask usually strips group and other write bits from a new
         // folder.
         fs::permissions(folder(), fs::perms::owner_all | fs::perms::group_write);
       },
       "other users can write to it"},
      {"world-writable",
       [&] {
         fs::create_directory(folder());
         fs::permissions(folder(), fs::perms::owner_all | fs::perms::others_all);
       },
       "other users can write to it"},
  };
  for (const auto& c : cases) {
    // Clears what the previous case made. For a link this removes the link and leaves its target
    // in place.
    fs::remove_all(folder());
    c.make();
    auto written = write_access_token(8850, "0123456789abcdef0123456789abcdef");
    ASSERT_FALSE(written.ok()) << c.what;
    EXPECT_EQ(written.error().one_line(), "refusing token folder " + folder().string() + ": " + c.why) << c.what;
    // Matters for the link case, where a write that followed the link would land here.
    EXPECT_FALSE(fs::exists(elsewhere / "brixel-8850.token")) << c.what;
  }
  fs::remove_all(folder());
}

TEST_F(AccessTokenTest, OnlyAPlainFileWithATokenReads) {
  fs::create_directory(folder());
  fs::permissions(folder(), fs::perms::owner_all);
  const fs::path file = folder() / "brixel-8850.token";
  // Only exactly 32 lowercase hex digits pass. The rows break one rule at a time: uppercase
  // letters, 31 digits, a trailing newline, nothing at all, and 4096 valid digits.
  const std::pair<std::string, bool> cases[] = {
      {"0123456789abcdef0123456789abcdef", true},
      {"0123456789abcdef0123456789ABCDEF", false},
      {"0123456789abcdef0123456789abcde", false},
      {"0123456789abcdef0123456789abcdef\n", false},
      {"", false},
      {std::string(4096, 'a'), false},
  };
  for (const auto& [text, ok] : cases) {
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // it is read.
    std::ofstream(file, std::ios::trunc) << text;
    auto read = read_access_token(8850);
    EXPECT_EQ(read.ok(), ok) << text.substr(0, 40);
  }
  fs::remove(file);
  ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  // An ordinary blocking open of a FIFO waits for a writer, and there is none here, so the read
  // must refuse it without hanging.
  auto fifo = read_access_token(8850);
  ASSERT_FALSE(fifo.ok());
  EXPECT_NE(fifo.error().one_line().find("refusing token file " + file.string() + ": it is a FIFO"), std::string::npos);
}

}  // namespace
}  // namespace brixel
