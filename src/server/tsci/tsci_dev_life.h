// The tsci dev child's life as the server follows it: running from the
// spawn, then ended on its own (the watcher learns it) or being stopped
// (Ctrl-C, /shutdown, a failed start). Whatever talks to the tsci port asks
// here first (server/tsci/tsci_gate.h).
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "server/core/state.h"

namespace brixel {

// How the child stands, after "tsci dev ": "exited (exit status: 1)",
// "exited (signal: 9 (SIGKILL))", "has exited" when its status is unknown,
// "is being stopped", "is running", "has not been started".
std::string tsci_dev_life_text(const TsciDevLife& life);

// Whether the child is gone or going: nothing may be sent to its port then.
bool tsci_dev_down(const TsciDevLife& life);

// A copy, taken under the life's lock.
TsciDevLife tsci_dev_life(ServerState& state);

// Records the end the watcher saw, unless the child is already being
// stopped or is not the one recorded; true when it was recorded, so the
// end is ours to report.
bool record_tsci_dev_end(TsciDevLife& life, pid_t pid, std::optional<ExitStatus> status);

// Waits, for at most `limit`, until the child's piped output has reached
// its end and been written: its last lines then come before what follows.
void finish_tsci_dev_output(ServerState& state, std::chrono::milliseconds limit);

// The line start prints once when its tsci dev ends on its own.
std::string tsci_dev_end_line(const TsciDevLife& life, uint16_t tsci_port);

}  // namespace brixel
