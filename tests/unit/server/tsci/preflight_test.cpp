#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "server/tsci/preflight.h"

namespace brixel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(StaleSweepMatch, CommandLinesOfTheProject) {
  const fs::path project = "/home/u/board";
  auto in = [](std::optional<fs::path> cwd) { return [cwd] { return cwd; }; };
  const auto nowhere = in(std::nullopt);
  const std::string tsci = "/home/u/board/node_modules/.bin/tsci";
  struct Case {
    std::vector<std::string> args;
    std::optional<fs::path> cwd;
    bool match;
  };
  const Case cases[] = {
      {{"/home/u/.bun/bin/bun", tsci, "dev", "-p", "3040"}, std::nullopt, true},
      // Today's form, with the guard loaded first.
      {{"/home/u/.bun/bin/bun", "--preload", "/home/u/.cache/brixel/tsci-dev-guard.mjs", tsci, "dev", "-p", "3040"},
       std::nullopt,
       true},
      {{"bun", "--preload", "/home/u/.cache/brixel/tsci-dev-guard.mjs", "node_modules/.bin/tsci", "dev"},
       fs::path("/home/u/board"),
       true},
      {{"bun", "--preload", "/home/u/.cache/brixel/tsci-dev-guard.mjs", "node_modules/.bin/tsci", "dev"},
       fs::path("/home/u/other"),
       false},
      {{"bun", "node_modules/.bin/tsci", "dev"}, fs::path("/home/u/board"), true},
      {{"bun", "node_modules/.bin/tsci", "dev"}, fs::path("/home/u/board/"), true},
      {{"bun", "node_modules/.bin/tsci", "dev"}, fs::path("/home/u/other"), false},
      {{"/opt/bun/bin/bun", tsci, "dev"}, std::nullopt, true},
      // Another project whose path begins with this one's text.
      {{"bun", "/home/u/board2/node_modules/.bin/tsci", "dev"}, fs::path("/home/u/board2"), false},
      {{"bun", "/x/home/u/board/node_modules/.bin/tsci", "dev"}, std::nullopt, false},
      {{"bun", "node_modules/.bin/tsci", "dev", "--dir=/home/u/board"}, std::nullopt, true},
      {{"bunx", tsci, "dev"}, fs::path("/home/u/board"), false},
      {{"node", tsci, "dev"}, fs::path("/home/u/board"), false},
      {{"/usr/bin/bun-canary", tsci, "dev"}, fs::path("/home/u/board"), false},
      {{"/usr/bin/", tsci, "dev"}, fs::path("/home/u/board"), false},
      {{"bun", tsci, "build", "lib/index.tsx"}, fs::path("/home/u/board"), false},
      {{"bun", "tsci", "dev"}, fs::path("/home/u/board"), false},
      {{}, std::nullopt, false},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(is_project_tsci_dev(c.args, project, in(c.cwd)), c.match) << shown;
  }
  // The working folder is asked only of tsci dev runs.
  bool asked = false;
  is_project_tsci_dev({"node", "x"}, project, [&] {
    asked = true;
    return std::optional<fs::path>();
  });
  EXPECT_FALSE(asked);
}

// A process whose command line poses as `bun <project>/node_modules/.bin/tsci dev`.
pid_t pose_as_tsci_dev(const fs::path& project, bool stubborn) {
  const std::string tsci = (project / "node_modules/.bin/tsci").string();
  // perl sleeps without forking: a forked child would carry the same command line.
  const std::string script = stubborn ? "$SIG{TERM} = 'IGNORE'; sleep 1 while 1;" : "sleep 1 while 1;";
  pid_t pid = fork();
  if (pid == 0) {
    execl("/usr/bin/perl", "/tmp/fake/.bun/bin/bun", "-e", script.c_str(), tsci.c_str(), "dev", "-p", "3040",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Waits until the child runs perl under its posed command line: before the
// exec it still shows ours, and a sweep then would pass it by.
void wait_posing(pid_t pid) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < until) {
    auto cmdline = read_file_bytes("/proc/" + std::to_string(pid) + "/cmdline");
    if (cmdline && cmdline->starts_with("/tmp/fake/.bun/bin/bun")) return;
    std::this_thread::sleep_for(20ms);
  }
}

// Waits until perl has set its handler: a busy machine can take a while.
void wait_ignoring_term(pid_t pid) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < until) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("SigIgn:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGTERM - 1)))) return;
    }
    std::this_thread::sleep_for(20ms);
  }
}

// Reaps the child as soon as it ends: a zombie would still answer signal 0
// and look alive to the sweep (real stale processes are not our children).
std::future<void> reap(pid_t pid) {
  return std::async(std::launch::async, [pid] { waitpid(pid, nullptr, 0); });
}

TEST(StaleSweep, EndsThePoliteAndKillsTheStubborn) {
  const fs::path project = fs::temp_directory_path() / ("brixel-sweep-" + std::to_string(getpid())) / "board";
  const pid_t polite = pose_as_tsci_dev(project, false);
  const pid_t stubborn = pose_as_tsci_dev(project, true);
  const pid_t other = pose_as_tsci_dev(project.string() + "2", false);
  auto polite_gone = reap(polite);
  auto stubborn_gone = reap(stubborn);
  auto other_gone = reap(other);
  wait_posing(polite);
  wait_posing(other);
  wait_ignoring_term(stubborn);

  ::testing::internal::CaptureStderr();
  kill_stale_tsci_dev(project);
  const std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_NE(err.find("brixel: found 2 stale tsci dev process(es) from a prior run \xE2\x80\x94 cleaning up...\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("brixel: pre-flight SIGTERM sent to stale tsci dev PID " + std::to_string(polite) + "\n"),
            std::string::npos);
  EXPECT_NE(err.find("brixel: pre-flight SIGTERM sent to stale tsci dev PID " + std::to_string(stubborn) + "\n"),
            std::string::npos);
  EXPECT_NE(err.find("brixel: pre-flight SIGKILL sent to stubborn tsci dev PID " + std::to_string(stubborn) + "\n"),
            std::string::npos);
  EXPECT_EQ(err.find("SIGKILL sent to stubborn tsci dev PID " + std::to_string(polite)), std::string::npos);
  EXPECT_EQ(polite_gone.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(stubborn_gone.wait_for(2s), std::future_status::ready);
  // The other project's process was left alone.
  EXPECT_EQ(err.find(std::to_string(other)), std::string::npos);
  EXPECT_EQ(other_gone.wait_for(0s), std::future_status::timeout);
  kill(other, SIGKILL);
}

// A tsci dev whose parent is a live brixel (here a fork of this program) is
// that preview's own: spared, with no lock naming it. Once its brixel is
// gone it is an orphan.
TEST(StaleSweep, SparesTheChildOfALivePreview) {
  const fs::path project = fs::temp_directory_path() / ("brixel-sweep-live-" + std::to_string(getpid())) / "board";
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t preview = fork();
  if (preview == 0) {
    const pid_t dev = pose_as_tsci_dev(project, false);
    (void)!write(pipe_fds[1], &dev, sizeof dev);
    waitpid(dev, nullptr, 0);
    _exit(0);
  }
  pid_t dev = 0;
  ASSERT_EQ(read(pipe_fds[0], &dev, sizeof dev), static_cast<ssize_t>(sizeof dev));
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  auto preview_gone = reap(preview);
  wait_posing(dev);
  std::this_thread::sleep_for(200ms);

  ::testing::internal::CaptureStderr();
  kill_stale_tsci_dev(project);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(kill(dev, 0), 0);

  kill(preview, SIGKILL);
  EXPECT_EQ(preview_gone.wait_for(2s), std::future_status::ready);
  ::testing::internal::CaptureStderr();
  kill_stale_tsci_dev(project);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("SIGTERM sent to stale tsci dev PID " + std::to_string(dev) + "\n"), std::string::npos) << err;
}

TEST(StaleSweep, LivePreviewIsALiveBrixelOrNamedByALockButNeverUs) {
  const pid_t self = getpid();
  const pid_t parent = getppid();  // the test runner: no brixel
  const pid_t ours = fork();       // runs this very program
  if (ours == 0) {
    pause();
    _exit(0);
  }
  auto ours_gone = reap(ours);
  EXPECT_TRUE(owned_by_live_preview(ours, self, {}));
  EXPECT_TRUE(owned_by_live_preview(parent, self, {1234567, parent}));
  EXPECT_FALSE(owned_by_live_preview(parent, self, {1234567}));
  EXPECT_FALSE(owned_by_live_preview(self, self, {self}));              // our own child is never spared
  EXPECT_FALSE(owned_by_live_preview(1, self, {1}));                    // orphans are reparented to init
  EXPECT_FALSE(owned_by_live_preview(2147483000, self, {2147483000}));  // no such process
  kill(ours, SIGKILL);
  EXPECT_EQ(ours_gone.wait_for(2s), std::future_status::ready);
  EXPECT_FALSE(owned_by_live_preview(ours, self, {}));
}

// The numeric entries of /proc: the processes there are.
std::set<std::string> proc_pids() {
  std::set<std::string> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") == std::string::npos) out.insert(name);
  }
  return out;
}

// The page faults of the reaped children: any child that ran adds to them.
long children_faults() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

TEST(StaleSweep, NothingFoundReadsEachCommandLineOnceAndSaysNothing) {
  std::map<std::string, int> reads;
  const auto counted = [&reads](const fs::path& path) {
    ++reads[path.string()];
    return read_file_bytes(path);
  };
  const std::set<std::string> before = proc_pids();
  const long faults = children_faults();
  ::testing::internal::CaptureStderr();
  kill_stale_tsci_dev("/nonexistent/brixel-sweep-project", counted);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(children_faults(), faults);  // no child ran

  // Only command lines, each once; no stat line, since nothing matched.
  for (const auto& [path, count] : reads) {
    EXPECT_EQ(count, 1) << path;
    EXPECT_TRUE(path.starts_with("/proc/") && path.ends_with("/cmdline")) << path;
  }
  const std::set<std::string> after = proc_pids();
  const std::string self = std::to_string(getpid());
  EXPECT_EQ(reads.count("/proc/" + self + "/cmdline"), 0u);
  for (const std::string& pid : before) {
    if (pid != self && after.count(pid)) EXPECT_EQ(reads.count("/proc/" + pid + "/cmdline"), 1u) << pid;
  }
}

}  // namespace
}  // namespace brixel
