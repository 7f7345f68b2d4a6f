/*
 * Builds a whole status line in memory, then writes and flushes it under the stream's lock. The
 * print functions pick a LineKind, which fixes prefix, colour and stream. A line that cannot be
 * written ends the process.
 */
#include "cli/output/status_line.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/error.h"
#include "common/terminal_text.h"

namespace brixel {
namespace {

std::atomic<bool> g_colour{false};

struct LineKind {
  const char* prefix;
  const char* opening;
  int fd;
  const char* stream_name;
};

constexpr LineKind kOk{"OK:", "\x1b[1;32m", 1, "stdout"};
constexpr LineKind kError{"ERROR:", "\x1b[1;31m", 2, "stderr"};
constexpr LineKind kHint{"Hint:", "\x1b[1;33m", 2, "stderr"};

void write_line(const LineKind& kind, std::string_view text) {
  FILE* stream = kind.fd == 1 ? stdout : stderr;
  // The colour setting is one for both streams, so each line also checks its own: with standard
  // error sent to a file, errors there carry no colour codes.
  const bool terminal = isatty(kind.fd) == 1;
  std::string line;
  // 24 covers the longest frame: 7 bytes of colour, "ERROR:", 4 of reset, a blank and the line
  // feed make 19.
  line.reserve(text.size() + 24);
  if (terminal && g_colour.load()) {
    line += kind.opening;
    line += kind.prefix;
    line += "\x1b[0m";
  } else {
    line += kind.prefix;
  }
  line += ' ';
  // Messages carry names and paths from the project: their control
  // characters are shown, wherever the line goes, and a line feed among them
  // cannot start a line of its own that reads like ours.
  line += escape_controls(text, LineFeeds::Escape);
  line += '\n';
  flockfile(stream);
  size_t written = fwrite_unlocked(line.data(), 1, line.size(), stream);
  int failed = written != line.size() || fflush_unlocked(stream) != 0;
  // Read before funlockfile and the message building can change it.
  int err = errno;
  funlockfile(stream);
  if (failed) {
    std::string msg = std::string("failed printing to ") + kind.stream_name + ": " + os_error_text(err) + "\n";
    (void)!write(2, msg.data(), msg.size());
    // Exits without the stdio flush at exit, which would try the failed stream again.
    std::_Exit(1);
  }
}

}  // namespace

void set_colour_override(bool colour) { g_colour.store(colour); }
bool colour_override() { return g_colour.load(); }

void print_ok(std::string_view text) { write_line(kOk, text); }
void print_ok_string(std::string text) { write_line(kOk, text); }
void print_error(std::string_view text) { write_line(kError, text); }
void print_error_string(std::string text) { write_line(kError, text); }
void print_hint(std::string_view text) { write_line(kHint, text); }
void print_hint_string(std::string text) { write_line(kHint, text); }

}  // namespace brixel
