// A child's output as the long-lived server passes it on (tsci dev, the GLB
// re-bake): line by line as forward_lines shows it, read as fast as the
// child writes whatever the terminal does, and written by threads of its own
// through a bounded queue. A terminal that is full, stopped or gone never
// holds up the child or the caller; lines that find the queue full are
// dropped, and one line says how many once the terminal takes output again.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "common/error.h"
#include "common/line_forward.h"
#include "common/process.h"

namespace brixel {

struct RelayTargets {
  int out = 1;                   // where the child's standard output goes
  int err = 2;                   // and its standard error
  size_t queue_bytes = 1 << 20;  // kept per stream while the target does not take them
};

class OutputRelay {
 public:
  // Starts copying `out_fd` and `err_fd` (either -1 for none), which it
  // takes over. `name` goes into the note of dropped lines: "brixel: tsci
  // dev: 12 output lines dropped: the terminal was not taking them". The
  // copy threads take no signals. When a thread cannot be made the error
  // says why; the pipes of streams left uncopied are closed, so their
  // writer ends rather than waits; *errnum_out gets its errno (0 when
  // both started).
  static Result<std::shared_ptr<OutputRelay>> start(int out_fd, int err_fd, std::string name, RelayTargets targets = {},
                                                    int* errnum_out = nullptr);

  // Waits until both pipes reached their end and every kept line is written,
  // for at most `limit`; true when all was written.
  bool wait_written(std::chrono::milliseconds limit);

  struct Stream;  // one pipe's copy: its queue and its two threads

 private:
  std::shared_ptr<Stream> out_, err_;
};

// run_streamed for a server thread: the child's output through an
// OutputRelay, and once the child has ended its last lines get up to `drain`
// to be written (a process it left behind may hold the pipes open).
StreamedRun run_relayed(SpawnOptions options, const std::string& name, std::chrono::milliseconds drain);

}  // namespace brixel
