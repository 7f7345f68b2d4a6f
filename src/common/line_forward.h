// Copies a child's piped output to our own streams line by line, so builds
// streamed through us show up live without carriage returns or broken text.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <thread>

#include "common/process.h"

namespace brixel {

// Reads `source_fd` until end of stream and writes each line that is valid
// UTF-8 to `target_fd` with a plain "\n" ending, one write per line. A "\r"
// before the newline is dropped; lines that are not UTF-8 are skipped. Other
// controls in a line are shown as escape_controls shows them, colour codes
// excepted. A line longer than 64 KiB goes out in pieces of at most that,
// cut between characters. Takes ownership of `source_fd` and closes it.
void forward_lines(int source_fd, int target_fd);

// Where forward_lines hands each line, with its "\n" ending.
using LineSink = std::function<void(std::string_view line)>;
// As above, each line to `sink`. A failure while copying (the sink's
// exceptions included) costs the rest of the copy, not the process: one
// "output copy error: ..." line goes to standard error, and the rest of the
// stream is read and dropped, so the writer never blocks on a full pipe.
void forward_lines(int source_fd, const LineSink& sink);

// The two thread bodies of a streamed child: to standard output and error.
void forward_child_stdout(int source_fd);
void forward_child_stderr(int source_fd);

// Starts one forwarding thread of `body` over `fd`; throws std::system_error
// when no thread can be made, as std::thread does.
using CopyThreadStarter = std::function<std::thread(void (*body)(int fd), int fd)>;
std::thread start_copy_thread(void (*body)(int fd), int fd);

// A streamed run: the child's standard output and error are piped through
// the two forwarding threads, which are joined after the child ends. When a
// thread cannot be started the child is killed and reaped, the thread that
// did start is joined, and copy_errno tells why.
struct StreamedRun {
  std::optional<ExitStatus> status;  // set when the child ran and was reaped
  int spawn_errno = 0;               // set when it could not be started
  int wait_errno = 0;                // set when waiting for it failed
  int copy_errno = 0;                // set when its output could not be copied
};
StreamedRun run_streamed(SpawnOptions options, const CopyThreadStarter& start_thread = start_copy_thread);

// The child of such a run, its standard output and error piped; none when
// it could not be started, with run.spawn_errno telling why.
std::optional<Child> spawn_piped(SpawnOptions options, StreamedRun& run);

}  // namespace brixel
