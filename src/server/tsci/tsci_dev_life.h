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

// Stores the spawned tsci dev child (under the slot's lock) and watches it
// from a thread of its own: when it ends, the server sends nothing more to
// its port and says so once on standard error. The watcher leaves the
// child unreaped, so its PID and group stay its own until the stop below
// reaps it. A child with piped output has it passed on to our streams
// (common/output_relay.h); its end line then follows the child's last lines.
void store_tsci_dev_child(ServerState& state, Child child);

// Marks the child as being stopped (nothing more goes to its port), takes
// it out of its slot and, holding the slot's lock throughout, sends SIGTERM
// to its process group, waits 400 ms, sends SIGKILL and reaps it; then its
// last output gets up to 500 ms to be written. Every failure is ignored; an
// empty slot does nothing.
void stop_tsci_dev_child(ServerState& state);

}  // namespace brixel
