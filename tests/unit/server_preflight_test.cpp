/*
 * Checks the sweep that ends tsci dev processes left from a prior run of the same project. The
 * matching rule is tried on a table of command lines; then the sweep runs on real perl processes
 * posing as tsci dev, and its stderr tells what it did to each. A thread per process waits for its
 * end, and the future of that thread shows whether it has come. The order counts: the processes
 * are started, their reaping begins, they get time to settle, and only then does the sweep run.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "server/preflight.h"

namespace brixel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(StaleSweepMatch, CommandLinesOfTheProject) {
  const fs::path project = "/home/u/board";
  // Wraps a fixed folder in a callback, the form in which the matcher asks for a working folder;
  // nullopt means that it cannot be told.
  auto in = [](std::optional<fs::path> cwd) { return [cwd] { return cwd; }; };
  const auto nowhere = in(std::nullopt);
  const std::string tsci = "/home/u/board/node_modules/.bin/tsci";
  struct Case {
    std::vector<std::string> args;
    std::optional<fs::path> cwd;
    bool match;
  };
  // The program's file name must be exactly `bun`, in whatever folder: `bunx`, `bun-canary` and a
  // path ending in a slash all fail. A relative script path needs the working folder to be the
  // project, or another argument that names the project, as --dir does. A bare `tsci` is not
  // enough even in the right folder, and neither is a command other than `dev`.
  const Case cases[] = {
      {{"/home/u/.bun/bin/bun", tsci, "dev", "-p", "3040"}, std::nullopt, true},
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
  // Nothing has to exist at this path: perl runs the -e script and takes it as a plain argument.
  // As the first argument that is no switch, it also keeps perl from reading the later -p as its
  // own.
  const std::string tsci = (project / "node_modules/.bin/tsci").string();
  // perl sleeps without forking: a forked child would carry the same command line.
  const std::string script = stubborn ? "$SIG{TERM} = 'IGNORE'; sleep 1 while 1;" : "sleep 1 while 1;";
  pid_t pid = fork();
  if (pid == 0) {
    // The second argument becomes argv[0], so the command line begins with a path to bun although
    // perl is what runs.
    execl("/usr/bin/perl", "/tmp/fake/.bun/bin/bun", "-e", script.c_str(), tsci.c_str(), "dev",
          "-p", "3040", static_cast<char*>(nullptr));
    // Reached only if the exec failed. _exit skips the exit handlers and buffered output that the
    // child copied from the test program.
    _exit(127);
  }
  return pid;
}

// Reaps the child as soon as it ends: a zombie would still answer signal 0
// and look alive to the sweep (real stale processes are not our children).
std::future<void> reap(pid_t pid) {
  // The future of std::async blocks in its destructor until the thread is done, so a caller must
  // keep it, and must see to it that the process ends.
  return std::async(std::launch::async, [pid] { waitpid(pid, nullptr, 0); });
}

TEST(StaleSweep, EndsThePoliteAndKillsTheStubborn) {
  // The PID in the path keeps test programs running at the same time from sweeping each other's
  // processes.
  const fs::path project =
      fs::temp_directory_path() / ("brixel-sweep-" + std::to_string(getpid())) / "board";
  const pid_t polite = pose_as_tsci_dev(project, false);
  const pid_t stubborn = pose_as_tsci_dev(project, true);
  // The path becomes .../board2, which begins with the text of this project's path but is another
  // project.
  const pid_t other = pose_as_tsci_dev(project.string() + "2", false);
  auto polite_gone = reap(polite);
  auto stubborn_gone = reap(stubborn);
  auto other_gone = reap(other);
  // Before its exec a child still shows the test program's command line and would be passed by.
  // Without its handler the stubborn one would die of SIGTERM, and the SIGKILL line expected below
  // would not come.
  std::this_thread::sleep_for(200ms);  // let perl start and set its handler

  testing::internal::CaptureStderr();
  kill_stale_tsci_dev(project);
  const std::string err = testing::internal::GetCapturedStderr();

  // The count is 2, not 3: the process of board2 is not among those found.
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
  // A wait of zero only asks: timeout means that the reaping thread is still waiting, so the
  // process is alive.
  EXPECT_EQ(other_gone.wait_for(0s), std::future_status::timeout);
  // Needed for the test to finish: other_gone waits in its destructor for this process, which
  // would otherwise sleep forever.
  kill(other, SIGKILL);
}

TEST(StaleSweep, NothingFoundIsSilentAndQuick) {
  testing::internal::CaptureStderr();
  const auto start = std::chrono::steady_clock::now();
  kill_stale_tsci_dev("/nonexistent/brixel-sweep-project");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // A sweep that paused this long even with nothing to end would fail here.
  EXPECT_LT(took, 150ms);
}

}  // namespace
}  // namespace brixel
