/*
 * Exercises the lock file that keeps two brixel servers off one port, using real files in /tmp and
 * real processes. Tests plant some content at the lock's path, call check_pid_lock, write_pid_lock
 * or remove_pid_lock, then look at the returned status, the text on standard error and what is
 * left on disk. The fixture derives one port from the test's own process id, and its clean-up
 * sweeps the files named after that port.
 */
#include "cli/preview/pid_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>

#include "common/process.h"

namespace brixel {
namespace {

namespace fs = std::filesystem;

// A port number of our own, away from anything a test server binds.
uint16_t test_port() { return static_cast<uint16_t>(61000 + getpid() % 3000); }

// The stream is a temporary, so the file is flushed and closed before the next statement looks at
// it. Old content is dropped.
void put_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A missing file gives an empty string, just as an empty file does.
std::string get_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Waiting matters: an ended child that nobody has waited for still exists as a zombie, and its
// lock would look held.
pid_t ended_pid() {
  SpawnOptions o;
  o.argv = {"true"};
  auto child = spawn_process(o);
  EXPECT_TRUE(child.ok());
  (void)wait_child(child->pid);
  return child->pid;
}

class PidLockTest : public ::testing::Test {
 protected:
  // Also runs after a failed ASSERT, so leftovers do not reach the next test.
  void TearDown() override {
    fs::remove(pid_lock_path(port));
    for (const auto& e : fs::directory_iterator("/tmp")) {
      const std::string name = e.path().filename().string();
      // The dot behind the number keeps the match to this port.
      if (name.rfind("brixel-" + std::to_string(port) + ".", 0) == 0) fs::remove(e.path());
    }
  }
  uint16_t port = test_port();
  // Declared after port because members are initialised in that order and this one reads port.
  std::string path = pid_lock_path(port);
};

TEST_F(PidLockTest, PathIgnoresTmpdir) {
  // Two starts with different TMPDIR values must still meet at the same lock, so the variable may
  // not change the path.
  setenv("TMPDIR", "/nonexistent", 1);
  EXPECT_EQ(pid_lock_path(8850), "/tmp/brixel-8850.pid");
  unsetenv("TMPDIR");
}

TEST_F(PidLockTest, NoLockPasses) { EXPECT_TRUE(check_pid_lock(port).ok()); }

TEST_F(PidLockTest, StaleOrUnparsableLocksAreDeleted) {
  const std::string dead = std::to_string(ended_pid());
  // 0 and negative numbers would address process groups: never a live owner.
  const char* contents[] = {"abc", "", "0", "-1", "+-5", "99999999999", "12 34"};
  for (const char* c : contents) {
    put_bytes(path, c);
    EXPECT_TRUE(check_pid_lock(port).ok()) << c;
    EXPECT_FALSE(fs::exists(path)) << c;
  }
  // A well-formed number, but of a process that has ended.
  put_bytes(path, dead);
  EXPECT_TRUE(check_pid_lock(port).ok());
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(PidLockTest, LiveOwnerRefusesWithWhiteSpaceAround) {
  const std::string me = std::to_string(getpid());
  // The test process is the owner, so it is certainly alive. The last text is wrapped in a
  // no-break space and an em space: trimming covers Unicode white space, not just ASCII.
  for (const std::string& c : {me, " " + me + "\n", "\t" + me + "\r\n", "+" + me, "\xC2\xA0" + me + "\xE2\x80\x83"}) {
    put_bytes(path, c);
    ::testing::internal::CaptureStderr();
    Status s = check_pid_lock(port);
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(s.ok()) << c;
    EXPECT_EQ(s.error().message, "port " + std::to_string(port) + " already in use by another brixel");
    EXPECT_EQ(err, "ERROR: another brixel is already running (PID " + me + ") on port " + std::to_string(port) +
                       ". Use `brixel stop` or `kill " + me +
                       "` to free it first.\nHint: use `brixel stop` to clean up the previous instance\n");
    EXPECT_TRUE(fs::exists(path));
  }
}

// A start that could not bind the port leaves even a stale lock to the start
// that did.
TEST_F(PidLockTest, StaleLocksAreKeptWhenAskedTo) {
  // The same two kinds of content are deleted in the default mode.
  for (const std::string& c : {std::string("abc"), std::to_string(ended_pid())}) {
    put_bytes(path, c);
    EXPECT_TRUE(check_pid_lock(port, StaleLock::kKeep).ok()) << c;
    EXPECT_EQ(get_bytes(path), c);
  }
}

// The lock that another start has put in place of ours is never removed.
TEST_F(PidLockTest, RemovesOnlyTheLockItWrote) {
  ASSERT_TRUE(write_pid_lock(port).ok());
  remove_pid_lock(port);
  EXPECT_FALSE(fs::exists(path));
  ASSERT_TRUE(write_pid_lock(port).ok());
  const std::string theirs = path + ".theirs";
  put_bytes(theirs, "1");
  // The rename swaps in a different file with a different PID, as another start would do between
  // our write and our removal.
  fs::rename(theirs, path);
  remove_pid_lock(port);
  EXPECT_EQ(get_bytes(path), "1");
}

TEST_F(PidLockTest, UnreadableTextIsLeftAlone) {
  // FF FE is not UTF-8. Unlike "abc", such content is neither taken as a lock nor deleted.
  put_bytes(path,
            "\xFF\xFE"
            "12");
  EXPECT_TRUE(check_pid_lock(port).ok());
  EXPECT_EQ(get_bytes(path),
            "\xFF\xFE"
            "12");
}

// A process we may not signal still exists, so its lock is held.
TEST_F(PidLockTest, OwnerOfAnotherUserCountsAsAlive) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
  pid_t pid = fork();
  if (pid == 0) {
    if (setuid(65534) != 0) _exit(3);
    // Written after setuid so that the file belongs to the user doing the check; otherwise it
    // would be refused for its owner. PID 1 runs as root, which this user may not signal.
    put_bytes(path, "1");
    int fd = open("/dev/null", O_WRONLY);
    dup2(fd, 2);
    // _exit leaves without running the parent's test clean-up in the child. The code carries the
    // result: 1 for a held lock, 0 for a free one, 3 if setuid failed.
    _exit(check_pid_lock(port).ok() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_TRUE(fs::exists(path));
}

// What another user can leave at the lock's path in the shared /tmp: refused
// at once with a line naming the file, never read through or waited on.
TEST_F(PidLockTest, PlantedLocksAreRefusedWithoutReadingThem) {
  const std::string live = std::to_string(getpid());
  const fs::path target = fs::temp_directory_path() / ("brixel-lock-target-" + live);
  // The target holds a live PID, so following the link would give the "already in use" error
  // instead of the expected one.
  put_bytes(target.string(), live);
  struct Case {
    const char* name;
    // Returns void because ASSERT macros inside the lambdas return without a value.
    std::function<void()> plant;
    std::string why;
  };
  const Case cases[] = {
      {"fifo", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }, "it is a FIFO, not a regular file of this user"},
      {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", path); },
       "it is a symbolic link, not a regular file of this user"},
      {"link to a live lock", [&] { fs::create_symlink(target, path); },
       "it is a symbolic link, not a regular file of this user"},
      {"folder", [&] { fs::create_directory(path); }, "it is a folder, not a regular file of this user"},
      {"foreign owner",
       [&] {
         put_bytes(path, live);
         ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
       },
       "it belongs to another user (uid 65534)"},
  };
  for (const auto& c : cases) {
    if (std::string(c.name) == "foreign owner" && geteuid() != 0) {
      std::cout << "skipping the foreign owner: only root can give a file away\n";
      continue;
    }
    c.plant();
    ::testing::internal::CaptureStderr();
    Status s = check_pid_lock(port);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(s.ok()) << c.name;
    EXPECT_EQ(s.error().message, "unusable lock file " + path) << c.name;
    EXPECT_EQ(err, "ERROR: refusing lock file " + path + ": " + c.why + "\nHint: remove " + path +
                       " (another user may have planted it) or pass --port to use another port\n")
        << c.name;
    // Each plant needs the path to be free. For a link this removes the link and leaves its target
    // for the next row.
    fs::remove(path);
  }
  fs::remove(target);
}

// A huge lock of ours is read for its first bytes only: not a PID, so deleted.
TEST_F(PidLockTest, HugeSparseLockIsReadForItsFirstBytesOnly) {
  { std::ofstream(path, std::ios::binary | std::ios::trunc) << std::to_string(getpid()); }
  // Growing the file fills it with NUL bytes, so the digits of a live PID are followed by NULs and
  // no longer read as a number.
  fs::resize_file(path, 1ull << 30);
  EXPECT_TRUE(check_pid_lock(port).ok());
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(PidLockTest, WriteLeavesExactlyTheDigitsAndNoCompanion) {
  // Longer than a PID, so overwriting in place without truncating would leave a tail behind the
  // digits.
  put_bytes(path, "garbage that is longer than a pid");
  ASSERT_TRUE(write_pid_lock(port).ok());
  EXPECT_EQ(get_bytes(path), std::to_string(getpid()));
  for (const auto& e : fs::directory_iterator("/tmp")) {
    const std::string name = e.path().filename().string();
    if (name.rfind("brixel-" + std::to_string(port) + ".", 0) == 0)
      EXPECT_EQ(name, "brixel-" + std::to_string(port) + ".pid");
  }
}

TEST_F(PidLockTest, PlantedLinksDoNotRedirectTheWrite) {
  const fs::path victim = fs::temp_directory_path() / ("brixel-victim-" + std::to_string(getpid()));
  put_bytes(victim.string(), "keep");
  const std::string companion = "/tmp/brixel-" + std::to_string(port) + ".tmp";
  fs::create_symlink(victim, companion);
  // The rename must replace this link itself; writing through it would change the victim file.
  fs::create_symlink(victim, path);
  ASSERT_TRUE(write_pid_lock(port).ok());
  EXPECT_EQ(get_bytes(victim.string()), "keep");
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(get_bytes(path), std::to_string(getpid()));
  fs::remove(victim);
}

TEST_F(PidLockTest, RenameFailureNamesItsCause) {
  fs::create_directory(path);
  fs::create_directory(path + "/sub");  // a non-empty folder cannot be replaced
  Status s = write_pid_lock(port);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message, "renaming pid lock tmp file");
  ASSERT_EQ(s.error().causes.size(), 2u);
  // The companion and the lock, then the system's word.
  EXPECT_TRUE(s.error().causes[0].starts_with("renaming " + path + ".tmp-")) << s.error().causes[0];
  EXPECT_TRUE(s.error().causes[0].ends_with(" to " + path)) << s.error().causes[0];
  EXPECT_EQ(s.error().causes[1], "Is a directory (os error 21)");
  // The clean-up of the fixture removes single entries and cannot take a folder with content.
  fs::remove_all(path);
}

}  // namespace
}  // namespace brixel
