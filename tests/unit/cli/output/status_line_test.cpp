// Status lines and plain output written for real to pseudo-terminals and
// pipes by a forked child.
#include "cli/output/status_line.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/output/columns.h"
#include "cli/output/plain_output.h"

namespace brixel {
namespace {

// A terminal (raw, so the bytes arrive untranslated) or a pipe.
struct Sink {
  int read_fd = -1;
  int write_fd = -1;

  static Sink make(bool terminal) {
    Sink s;
    if (terminal) {
      EXPECT_EQ(openpty(&s.read_fd, &s.write_fd, nullptr, nullptr, nullptr), 0);
      termios t{};
      tcgetattr(s.write_fd, &t);
      cfmakeraw(&t);
      tcsetattr(s.write_fd, TCSANOW, &t);
    } else {
      int fds[2];
      EXPECT_EQ(pipe(fds), 0);
      s.read_fd = fds[0];
      s.write_fd = fds[1];
    }
    return s;
  }

  // Everything written once the writers are gone (a terminal reports EIO then).
  std::string drain() {
    close(write_fd);
    std::string out;
    char buf[4096];
    while (true) {
      ssize_t n = read(read_fd, buf, sizeof buf);
      if (n > 0) {
        out.append(buf, static_cast<size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
    close(read_fd);
    return out;
  }
};

struct Streams {
  std::string out;
  std::string err;
};

struct Wiring {
  bool out_terminal_at_start;  // when the colour decision is made
  bool out_terminal;           // when the lines are written
  bool err_terminal;
  const char* env_name;  // set in the child before anything else, or null
};

// Decides colour as main does, then redirects and writes the lines.
Streams write_lines(const Wiring& s, void (*body)()) {
  Sink first = Sink::make(s.out_terminal_at_start);
  Sink out = Sink::make(s.out_terminal);
  Sink err = Sink::make(s.err_terminal);
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    if (s.env_name) setenv(s.env_name, "1", 1);
    dup2(first.write_fd, 1);
    set_colour_override(isatty(1) == 1);
    dup2(out.write_fd, 1);
    dup2(err.write_fd, 2);
    body();
    std::fflush(nullptr);
    _exit(0);
  }
  close(first.write_fd);
  close(first.read_fd);
  int status = 0;
  // The lines are short; they fit in the buffers before anyone reads.
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return Streams{out.drain(), err.drain()};
}

const std::string kOkColoured = "\x1b[1;32mOK:\x1b[0m";
const std::string kErrorColoured = "\x1b[1;31mERROR:\x1b[0m";
const std::string kHintColoured = "\x1b[1;33mHint:\x1b[0m";

void three_lines() {
  print_ok("done");
  print_error("bad");
  print_hint_string(std::string("try"));
}

TEST(StatusLines, ColourTableUnderRealTerminals) {
  struct Case {
    Wiring setup;
    bool ok_coloured;
    bool err_coloured;
  };
  const Case cases[] = {
      {{true, true, true, nullptr}, true, true},
      {{true, true, false, nullptr}, true, false},
      {{false, false, true, nullptr}, false, false},
      {{false, false, false, nullptr}, false, false},
      // the decision is made once; each line also tests its own stream when written
      {{true, false, true, nullptr}, false, true},
      {{false, true, true, nullptr}, false, false},
      // the usual colour variables change nothing
      {{true, true, true, "NO_COLOR"}, true, true},
      {{true, true, true, "CLICOLOR"}, true, true},
      {{false, false, true, "CLICOLOR_FORCE"}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("start=") + (c.setup.out_terminal_at_start ? "tty" : "pipe") +
                 " out=" + (c.setup.out_terminal ? "tty" : "pipe") + " err=" + (c.setup.err_terminal ? "tty" : "pipe") +
                 " env=" + (c.setup.env_name ? c.setup.env_name : "-"));
    Streams got = write_lines(c.setup, three_lines);
    EXPECT_EQ(got.out, (c.ok_coloured ? kOkColoured : std::string("OK:")) + " done\n");
    EXPECT_EQ(got.err, (c.err_coloured ? kErrorColoured : std::string("ERROR:")) + " bad\n" +
                           (c.err_coloured ? kHintColoured : std::string("Hint:")) + " try\n");
  }
}

TEST(StatusLines, ColouredOkLineBytes) {
  Streams got = write_lines({true, true, true, nullptr}, [] { print_ok("done"); });
  const unsigned char want[] = {0x1B, 0x5B, 0x31, 0x3B, 0x33, 0x32, 0x6D, 0x4F, 0x4B, 0x3A,
                                0x1B, 0x5B, 0x30, 0x6D, 0x20, 0x64, 0x6F, 0x6E, 0x65, 0x0A};
  EXPECT_EQ(got.out, std::string(reinterpret_cast<const char*>(want), sizeof want));
}

TEST(StatusLines, PlainForms) {
  Streams got = write_lines({false, false, false, nullptr}, [] {
    print_ok("");
    print_ok_string("two\nlines");
    print_ok("raw \x1b[31m shown");
    print_error("");
    print_hint("a \xE2\x80\xA2 b");
  });
  EXPECT_EQ(got.out, "OK: \nOK: two\\x0Alines\nOK: raw \\x1B[31m shown\n");
  EXPECT_EQ(got.err, "ERROR: \nHint: a \xE2\x80\xA2 b\n");
}

// A component name as a hostile circuit.json could hold it: a window title,
// a colour, a cursor move and an 8-bit CSI.
const char kName[] =
    "U1\x1b]0;owned\x07\x1b[31m\r\xC2\x9B"
    "2J";
const char kShown[] =
    "U1\\x1B]0;owned\\x07\\x1B[31m\\x0D\\x9B"
    "2J";

void outside_text() {
  print_ok_string(std::string("hid ") + kName);
  print_hint_string(std::string("see ") + kName);
  write_stdout(std::string("chip: ") + kName + "\n");
  write_stdout(pad_right(std::string("a\nb") + kName, 30) + "|\n");
  write_stdout_exact(std::string("{\"name\":\"\x7F\xC2\x9B\"}\n"));
  write_stderr_text(std::string("Error: ") + kName + "\n");
}

TEST(StatusLines, OutsideTextShowsItsControlsOnTerminalsAndPipes) {
  // A pipe or file gets them shown too: `| tee log` ends on a terminal.
  const std::string json = "{\"name\":\"\x7F\xC2\x9B\"}\n";
  Streams tty = write_lines({true, true, true, nullptr}, outside_text);
  EXPECT_EQ(tty.out, kOkColoured + " hid " + kShown + "\nchip: " + kShown + "\n" + "a\\x0Ab" + kShown + "|\n" + json);
  EXPECT_EQ(tty.err, kHintColoured + " see " + kShown + "\nError: " + kShown + "\n");

  Streams piped = write_lines({false, false, false, nullptr}, outside_text);
  EXPECT_EQ(piped.out,
            std::string("OK: hid ") + kShown + "\nchip: " + kShown + "\n" + "a\\x0Ab" + kShown + "|\n" + json);
  EXPECT_EQ(piped.err, std::string("Hint: see ") + kShown + "\nError: " + kShown + "\n");
}

TEST(StatusLines, LinesKeepCallOrderOnOneFile) {
  // Both streams on one pipe: stdout is flushed per line, so the order holds.
  Sink both = Sink::make(false);
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(both.write_fd, 1);
    dup2(both.write_fd, 2);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    set_colour_override(false);
    print_ok("1");
    print_error("2");
    print_ok("3");
    print_hint("4");
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(both.drain(), "OK: 1\nERROR: 2\nOK: 3\nHint: 4\n");
}

}  // namespace
}  // namespace brixel
