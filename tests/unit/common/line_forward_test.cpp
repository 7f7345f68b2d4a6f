#include "common/line_forward.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace brixel {
namespace {

// Feeds `input` through forward_lines and returns what reached the target.
std::string forwarded(const std::string& input) {
  int in[2], out[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(pipe(out), 0);
  std::thread writer([&] {
    size_t off = 0;
    while (off < input.size()) {
      ssize_t n = write(in[1], input.data() + off, input.size() - off);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
    close(in[1]);
  });
  std::thread forwarder([&] {
    forward_lines(in[0], out[1]);
    close(out[1]);
  });
  std::string got;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  close(out[0]);
  writer.join();
  forwarder.join();
  return got;
}

TEST(LineForward, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\nb\n", "a\nb\n"},
      {"crlf\r\nnext\r\n", "crlf\nnext\n"},
      {"only one\r\r\n", "only one\\x0D\n"},  // just the CR right before the newline goes
      {"tail without newline", "tail without newline\n"},
      {"tail\r", "tail\\x0D\n"},                     // an unterminated line is taken as it is
      {"\n\n", "\n\n"},                              // empty lines survive
      {"ok\n\xff\xfe bad\nafter\n", "ok\nafter\n"},  // a non-UTF-8 line is dropped
      {"caf\xc3\xa9\n", "caf\xc3\xa9\n"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(forwarded(in), want) << in;
}

// A project's build prints what it likes: sequences that would write the
// clipboard, retitle the window or clear the screen are shown, not obeyed;
// the text a user reads (tabs, UTF-8, colours) passes as it is.
TEST(LineForward, ControlsAreShownColoursPass) {
  const std::pair<std::string, std::string> cases[] = {
      {"\x1b]52;c;aGk=\x07\n", "\\x1B]52;c;aGk=\\x07\n"},          // OSC 52, the clipboard
      {"\x1b]0;pwned\x1b\\rest\n", "\\x1B]0;pwned\\x1B\\rest\n"},  // OSC 0, the title
      {"a\xc2\x9b"
       "2Jb\n",
       "a\\x9B"
       "2Jb\n"},  // C1 CSI as UTF-8
      {"a\x9b"
       "2Jb\nnext\n",
       "next\n"},                                // C1 CSI as a raw byte: not UTF-8
      {"\x1b[2J\x1b[H\n", "\\x1B[2J\\x1B[H\n"},  // other CSI: erase, cursor
      {"bell\x07 back\x08\x7f\n", "bell\\x07 back\\x08\\x7F\n"},
      {"  Circuits\t\x1b[32m1 passed\x1b[39m\n", "  Circuits\t\x1b[32m1 passed\x1b[39m\n"},
      {"\x1b[1;38;5;208mhot\x1b[0m \x1b[38:2:0:1:2:3mrgb\x1b[m\n",
       "\x1b[1;38;5;208mhot\x1b[0m \x1b[38:2:0:1:2:3mrgb\x1b[m\n"},
      {"\xe2\x9c\x93 Done \xe2\x80\x94 \xc2\xb5m\n", "\xe2\x9c\x93 Done \xe2\x80\x94 \xc2\xb5m\n"},
      {"\x1b[32\n", "\\x1B[32\n"},  // a colour code cut off at the line end
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(forwarded(in), want) << in;
}

TEST(LineForward, LinesLongerThanTheReadBufferStayWhole) {
  std::string long_line(30000, 'x');
  // A multi-byte character straddling the 8192-byte read boundary.
  std::string split = std::string(8191, 'y') + "\xc3\xa9" + "z";
  std::string input = long_line + "\r\n" + split + "\n";
  EXPECT_EQ(forwarded(input), long_line + "\n" + split + "\n");
}

// A line without end would hold the stream in memory: it goes out in
// 64 KiB pieces, never cut inside a character.
TEST(LineForward, AnEndlessLineGoesOutInPieces) {
  const size_t bound = 64 * 1024;
  EXPECT_EQ(forwarded(std::string(bound + 10, 'x') + "\n"),
            std::string(bound, 'x') + "\n" + std::string(10, 'x') + "\n");
  const std::string straddling = std::string(bound - 1, 'y') + "\xc3\xa9z\n";
  EXPECT_EQ(forwarded(straddling), std::string(bound - 1, 'y') + "\n\xc3\xa9z\n");
}

TEST(LineForward, ClosesTheSource) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  close(in[1]);
  forward_lines(in[0], out[1]);
  EXPECT_EQ(close(in[0]), -1);  // already closed by forward_lines
  close(out[0]);
  close(out[1]);
}

// A sink that throws ends the copy with one error line; the writer's last
// byte is still taken, so a child never blocks on the pipe.
TEST(LineForward, AThrowingSinkCostsTheCopyNotTheProcess) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  const std::string input = "one\ntwo\n" + std::string(1 << 20, 'x') + "\n";
  size_t sent = 0;
  std::thread writer([&] {
    while (sent < input.size()) {
      // MSG_NOSIGNAL: a closed reader fails the send instead of raising SIGPIPE.
      const ssize_t n = send(fds[1], input.data() + sent, input.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    close(fds[1]);
  });
  std::vector<std::string> lines;
  ::testing::internal::CaptureStderr();
  forward_lines(fds[0], [&lines](std::string_view line) {
    if (line == "two\n") throw std::runtime_error("sink broke");
    lines.emplace_back(line);
  });
  writer.join();
  EXPECT_EQ(close(fds[0]), -1);  // closed as after a whole copy
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "output copy error: sink broke\n");
  EXPECT_EQ(lines, std::vector<std::string>{"one\n"});
  EXPECT_EQ(sent, input.size());
}

TEST(RunStreamed, CopiesBothStreamsAndReapsTheChild) {
  SpawnOptions options;
  options.argv = {"sh", "-c", "echo out; echo err >&2; exit 3"};
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const StreamedRun run = run_streamed(options);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "out\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "err\n");
  ASSERT_TRUE(run.status);
  EXPECT_EQ(run.status->code(), 3);
  EXPECT_EQ(run.copy_errno, 0);
}

// Either copy thread failing to start fails the run with its errno: the
// child, which would never end by itself, is killed and reaped, and a copy
// that had started is joined, not left running.
TEST(RunStreamed, ACopyThreadThatCannotStartFailsTheRun) {
  for (const int fail_at : {1, 2}) {
    int calls = 0;
    std::atomic<int> copies_ended{0};
    const CopyThreadStarter starter = [&](void (*body)(int fd), int fd) {
      if (++calls == fail_at) throw std::system_error(EAGAIN, std::generic_category());
      return std::thread([&copies_ended, body, fd] {
        body(fd);
        // Late, so that a detached copy would not yet have counted.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ++copies_ended;
      });
    };
    SpawnOptions options;
    options.argv = {"sleep", "infinity"};
    const StreamedRun run = run_streamed(options, starter);
    EXPECT_EQ(run.copy_errno, EAGAIN) << fail_at;
    EXPECT_FALSE(run.status) << fail_at;
    EXPECT_EQ(run.spawn_errno, 0) << fail_at;
    EXPECT_EQ(calls, fail_at);
    EXPECT_EQ(copies_ended, fail_at - 1);
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child was left unreaped";
    EXPECT_EQ(errno, ECHILD);
  }
}

}  // namespace
}  // namespace brixel
