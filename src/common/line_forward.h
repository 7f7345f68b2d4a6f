// Copies a child's piped output to our own streams line by line, so builds
// streamed through us show up live without carriage returns or broken text.
#pragma once

#include <optional>

#include "common/process.h"

namespace brixel {

// Reads `source_fd` until end of stream and writes each line that is valid
// UTF-8 to `target_fd` with a plain "\n" ending, one write per line. A "\r"
// before the newline is dropped; lines that are not UTF-8 are skipped. Takes
// ownership of `source_fd` and closes it.
void forward_lines(int source_fd, int target_fd);

// The two thread bodies of a streamed child: to standard output and error.
void forward_child_stdout(int source_fd);
void forward_child_stderr(int source_fd);

// A streamed run: the child's standard output and error are piped through
// the two forwarding threads, which are joined after the child ends.
struct StreamedRun {
  std::optional<ExitStatus> status;  // set when the child ran and was reaped
  int spawn_errno = 0;               // set when it could not be started
  int wait_errno = 0;                // set when waiting for it failed
};
StreamedRun run_streamed(SpawnOptions options);

}  // namespace brixel
