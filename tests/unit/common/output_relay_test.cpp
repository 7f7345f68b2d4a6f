#include "common/output_relay.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>

namespace brixel {
namespace {

using std::chrono::milliseconds;

struct PipeEnds {
  int read = -1, write = -1;
  PipeEnds() {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    read = fds[0];
    write = fds[1];
  }
};

// Writes everything, and says whether the writer got through by `limit`.
bool write_within(int fd, const std::string& bytes, milliseconds limit) {
  std::atomic<bool> done{false};
  std::thread writer([&] {
    size_t off = 0;
    while (off < bytes.size()) {
      const ssize_t n = write(fd, bytes.data() + off, bytes.size() - off);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
    done = true;
  });
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(milliseconds(10));
  const bool in_time = done;
  if (!in_time) close(fd);  // unblocks a writer stuck on the pipe, for the join
  writer.join();
  return in_time;
}

std::string read_all(int fd) {
  std::string got;
  char buf[65536];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  return got;
}

// The child's side never waits on a terminal that takes nothing: what does
// not fit is dropped, counted and noted once the terminal reads again.
TEST(OutputRelay, AFullTerminalNeverHoldsUpTheChild) {
  PipeEnds child, terminal;
  auto relay = OutputRelay::start(child.read, -1, "tsci dev", {terminal.write, 2, 256 * 1024});
  ASSERT_TRUE(relay);
  std::string flood;
  const int lines = 200000;
  for (int i = 0; i < lines; ++i) flood += "line " + std::to_string(i) + "\n";  // about 2.3 MB
  ASSERT_TRUE(write_within(child.write, flood, milliseconds(20000))) << "the child blocked on its pipe";
  close(child.write);

  std::thread reader([&] {
    std::this_thread::sleep_for(milliseconds(100));
    const std::string got = read_all(terminal.read);
    ASSERT_TRUE(got.starts_with("line 0\nline 1\n"));
    // Every line is either written or counted in a note (one each time the
    // terminal catches up with drops behind it).
    const std::string note = "brixel: tsci dev: ";
    const std::string note_end = " output lines dropped: the terminal was not taking them";
    int kept = 0, dropped = 0, notes = 0;
    std::istringstream lines_in(got);
    for (std::string line; std::getline(lines_in, line);) {
      if (line.starts_with(note)) {
        EXPECT_TRUE(line.ends_with(note_end)) << line;
        dropped += std::stoi(line.substr(note.size()));
        ++notes;
      } else {
        ++kept;
      }
    }
    EXPECT_EQ(kept + dropped, lines);
    EXPECT_GT(notes, 0);
  });
  EXPECT_TRUE((*relay)->wait_written(milliseconds(20000)));
  close(terminal.write);
  reader.join();
  close(terminal.read);
}

// A terminal that is gone loses the lines, not the copy: the child's pipe is
// still read to its end.
TEST(OutputRelay, AClosedTerminalLosesLinesNotTheCopy) {
  PipeEnds child, terminal;
  close(terminal.read);
  auto relay = OutputRelay::start(-1, child.read, "re-bake", {1, terminal.write});
  ASSERT_TRUE(relay);
  ASSERT_TRUE(write_within(child.write, std::string(1 << 20, 'x') + "\nmore\n", milliseconds(20000)));
  close(child.write);
  EXPECT_TRUE((*relay)->wait_written(milliseconds(20000)));
  close(terminal.write);
}

TEST(OutputRelay, EachStreamToItsTargetControlsShown) {
  PipeEnds out, err, out_target, err_target;
  auto relay = OutputRelay::start(out.read, err.read, "tsci dev", {out_target.write, err_target.write});
  ASSERT_TRUE(relay);
  const std::string saving = "Saving: lib/\x1b]52;c;aGk=\x07\x1b]0;t\x07\xc2\x9b\x1b[2J.tsx\r\n";
  ASSERT_TRUE(write_within(out.write, "\x1b[32m" + saving, milliseconds(5000)));
  ASSERT_TRUE(write_within(err.write, "warn\n", milliseconds(5000)));
  // Still open: not finished within the limit.
  EXPECT_FALSE((*relay)->wait_written(milliseconds(100)));
  close(out.write);
  close(err.write);
  EXPECT_TRUE((*relay)->wait_written(milliseconds(5000)));
  close(out_target.write);
  close(err_target.write);
  EXPECT_EQ(read_all(out_target.read), "\x1b[32mSaving: lib/\\x1B]52;c;aGk=\\x07\\x1B]0;t\\x07\\x9B\\x1B[2J.tsx\n");
  EXPECT_EQ(read_all(err_target.read), "warn\n");
  close(out_target.read);
  close(err_target.read);
}

TEST(RunRelayed, CopiesBothStreamsAndReapsTheChild) {
  SpawnOptions options;
  options.argv = {"sh", "-c", "printf 'out\\033]0;t\\007\\n'; echo err >&2; exit 3"};
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const StreamedRun run = run_relayed(options, "re-bake", milliseconds(2000));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "out\\x1B]0;t\\x07\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "err\n");
  ASSERT_TRUE(run.status);
  EXPECT_EQ(run.status->code(), 3);
}

// A process the child left behind may keep the pipes open: the run ends
// once the drain time is up, not when that process does.
TEST(RunRelayed, AnHeirHoldingThePipesCostsOnlyTheDrain) {
  SpawnOptions options;
  options.argv = {"sh", "-c", "sleep 5 & echo $!"};
  options.in = Stdio::Null;
  ::testing::internal::CaptureStdout();
  const auto began = std::chrono::steady_clock::now();
  const StreamedRun run = run_relayed(options, "re-bake", milliseconds(300));
  const auto took = std::chrono::steady_clock::now() - began;
  const std::string heir = ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(heir.empty());
  kill(std::stoi(heir), SIGKILL);
  ASSERT_TRUE(run.status);
  EXPECT_TRUE(run.status->success());
  EXPECT_LT(took, milliseconds(4000));
}

TEST(RunRelayed, AProgramThatCannotStart) {
  SpawnOptions options;
  options.argv = {"/nonexistent/brixel-no-such-program"};
  const StreamedRun run = run_relayed(options, "re-bake", milliseconds(100));
  EXPECT_EQ(run.spawn_errno, ENOENT);
  EXPECT_FALSE(run.status);
}

}  // namespace
}  // namespace brixel
