// Whether tsci dev answers.
#pragma once

#include <chrono>

#include "common/error.h"

namespace brixel {

struct ServerState;  // server/core/state.h

// GET http://127.0.0.1:<tsci port>/ through the gate to tsci dev
// (server/tsci/tsci_gate.h) with the given overall time limit; success for a
// status below 400. Fails at once, sending nothing, while tsci dev is down.
Status probe_tsci_dev(ServerState& state, std::chrono::milliseconds timeout);

// One probe within 800 ms; true for a status below 400.
bool tsci_dev_reachable(ServerState& state);

}  // namespace brixel
