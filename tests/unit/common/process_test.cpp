#include "common/process.h"

#include <gtest/gtest.h>
#include <signal.h>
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
  EXPECT_EQ(r.error().message, "No such file or directory (os error 2)");
}

TEST(Process, WorkingFolderEnvAndInput) {
  auto dir = std::filesystem::temp_directory_path();
  auto o = sh("pwd; echo \"$BRIXEL_TEST_VAR\"; cat");
  o.cwd = dir.string();
  o.in = Stdio::Pipe;
  o.env = {{"BRIXEL_TEST_VAR", "set"}};
  auto r = run_capture(o, std::nullopt, "fed\n");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, std::filesystem::canonical(dir).string() + "\nset\nfed\n");
  EXPECT_TRUE(r->status.success());
}

TEST(Process, TimeLimitKillsTheChild) {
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
    Result<Child> child = Error("not spawned");
    std::thread([&] { child = spawn_process(o); }).join();
    ASSERT_TRUE(child.ok());
    if (!die) kill(child->pid, SIGTERM);
    auto st = wait_child(child->pid);
    ASSERT_TRUE(st.ok());
    EXPECT_EQ(st->signal(), die ? SIGKILL : SIGTERM);
  }
}

}  // namespace
}  // namespace brixel
