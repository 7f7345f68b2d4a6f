/*
 * Checks starting, capturing and waiting for child processes by running small programs and looking
 * at their output and exit status. Most tests go through run_capture, which collects the output
 * and reaps the child in one call. Those that call spawn_process directly must read and close the
 * pipes they asked for and reap the child with wait_child themselves.
 */
#include "common/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

namespace brixel {
namespace {

SpawnOptions sh(const std::string& script) {
  SpawnOptions o;
  o.argv = {"sh", "-c", script};
  o.out = Stdio::Pipe;
  o.err = Stdio::Pipe;
  return o;
}

TEST(Process, CapturesBothStreamsAndExitCode) {
  auto r = run_capture(sh("printf out; printf err >&2; exit 3"));
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->out, "out");
  EXPECT_EQ(r->err, "err");
  EXPECT_FALSE(r->status.success());
  EXPECT_EQ(r->status.code(), 3);
}

TEST(Process, MissingProgramIsASpawnError) {
  SpawnOptions o;
  o.argv = {"/nonexistent/brixel-no-such-program"};
  auto r = spawn_process(o);
  ASSERT_FALSE(r.ok());
  // The failed exec comes back from the spawn itself, so there is no child to reap and no exit
  // code to interpret.
  EXPECT_EQ(r.error().message, "No such file or directory (os error 2)");
}

TEST(Process, WorkingFolderEnvAndInput) {
  auto dir = std::filesystem::temp_directory_path();
  auto o = sh("pwd; echo \"$BRIXEL_TEST_VAR\"; cat");
  o.cwd = dir.string();
  o.in = Stdio::Pipe;
  o.env = {{"BRIXEL_TEST_VAR", "set"}};
  // The script's cat ends only at end of input, so this returns only if the pipe is closed once
  // "fed\n" has been written.
  auto r = run_capture(o, std::nullopt, "fed\n");
  ASSERT_TRUE(r.ok());
  // The temporary folder may be reached through a symbolic link, while pwd in the child reports
  // the resolved path.
  EXPECT_EQ(r->out, std::filesystem::canonical(dir).string() + "\nset\nfed\n");
  EXPECT_TRUE(r->status.success());
}

TEST(Process, TimeLimitKillsTheChild) {
  // With exec, sleep takes over the shell's pid, so the kill reaches it. As a separate process it
  // could survive the shell and hold the output pipe open for its 30 seconds.
  auto r = run_capture(sh("echo started; exec sleep 30"), std::chrono::milliseconds(300));
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->timed_out);
  EXPECT_EQ(r->status.signal(), SIGKILL);
  EXPECT_EQ(r->out, "started\n");
}

TEST(Process, NewSessionLeadsItsGroup) {
  auto o = sh("ps -o pgid= -p $$; ps -o sid= -p $$");
  o.new_session = true;
  auto spawned = spawn_process(o);
  ASSERT_TRUE(spawned.ok());
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(spawned->stdout_fd, buf, sizeof buf)) > 0) out.append(buf, n);
  close(spawned->stdout_fd);
  close(spawned->stderr_fd);
  auto st = wait_child(spawned->pid);
  ASSERT_TRUE(st.ok());
  std::string pid = std::to_string(spawned->pid);
  EXPECT_NE(out.find(pid), std::string::npos);
  // pgid and sid both equal the child's pid
  EXPECT_EQ(out.find(pid), out.find_first_not_of(' '));
}

// The spawning thread's end takes the child with it; without the option the
// child outlives it.
TEST(Process, DieWithParentEndsTheChildWithTheSpawningThread) {
  for (bool die : {true, false}) {
    SpawnOptions o;
    o.argv = {"sleep", "30"};
    o.die_with_parent = die;
    // A placeholder until the thread assigns the real result.
    Result<Child> child = Error("not spawned");
    // The join makes sure the spawning thread has ended before the child's fate is examined.
    std::thread([&] { child = spawn_process(o); }).join();
    ASSERT_TRUE(child.ok());
    // Tells the two cases apart: a child that had already died with the thread would report
    // SIGKILL, as this signal cannot change the status of a dead process.
    if (!die) kill(child->pid, SIGTERM);
    auto st = wait_child(child->pid);
    ASSERT_TRUE(st.ok());
    EXPECT_EQ(st->signal(), die ? SIGKILL : SIGTERM);
  }
}

// Descriptors that libraries open without O_CLOEXEC (sockets above all) do
// not reach the child; its standard streams do.
TEST(Process, ChildHoldsOnlyItsStandardStreams) {
  const int sock = socket(AF_INET, SOCK_STREAM, 0);
  int leaked[2];
  ASSERT_GE(sock, 0);
  // Plain pipe() leaves close-on-exec off, so these ends would be inherited unless the spawn code
  // prevents it.
  ASSERT_EQ(pipe(leaked), 0);
  struct stat st;
  ASSERT_EQ(fstat(leaked[0], &st), 0);
  // Linux shows a pipe descriptor as "pipe:[inode]". The inode is needed because the child's own
  // output streams are pipes too, with other numbers.
  const std::string leaked_pipe = "pipe:[" + std::to_string(st.st_ino) + "]";
  auto r = run_capture(sh("for f in /proc/self/fd/*; do readlink \"$f\"; done"));
  close(sock);
  close(leaked[0]);
  close(leaked[1]);
  ASSERT_TRUE(r.ok());
  EXPECT_NE(r->out.find("/dev/null"), std::string::npos) << r->out;
  EXPECT_EQ(r->out.find("socket:"), std::string::npos) << r->out;
  EXPECT_EQ(r->out.find(leaked_pipe), std::string::npos) << r->out;
}

TEST(Process, WaitingUnreapedKeepsTheChildsPidUntilItIsReaped) {
  struct Case {
    const char* script;
    const char* text;
  };
  const Case cases[] = {
      {"exit 3", "exit status: 3"},
      {"kill -9 $$", "signal: 9 (SIGKILL)"},
      {"kill -TERM $$", "signal: 15 (SIGTERM)"},
  };
  for (const auto& c : cases) {
    SpawnOptions o;
    o.argv = {"sh", "-c", c.script};
    auto child = spawn_process(o);
    ASSERT_TRUE(child.ok()) << child.error().message;
    // Reports the end without reaping, so the same status can be collected again below.
    auto peeked = wait_child_unreaped(child->pid);
    ASSERT_TRUE(peeked.ok()) << peeked.error().message;
    EXPECT_EQ(exit_status_text(*peeked), c.text);
    // Still a zombie of ours: the number is not free for another process.
    EXPECT_EQ(kill(child->pid, 0), 0) << c.script;
    auto reaped = wait_child(child->pid);
    ASSERT_TRUE(reaped.ok());
    EXPECT_EQ(reaped->raw, peeked->raw) << c.script;
    EXPECT_FALSE(wait_child_unreaped(child->pid).ok()) << "reaped: no child left to wait for";
  }
}

}  // namespace
}  // namespace brixel
