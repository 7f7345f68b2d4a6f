// Whether tsci dev answers, and removal of a server port's lock file.
#pragma once

#include <cstdint>

namespace brixel {

// GET http://127.0.0.1:<port>/ within 800 ms; true for a status below 400.
bool tsci_dev_reachable(uint16_t tsci_port);

// Deletes the lock file of the port; failures are ignored.
void remove_pid_lock(uint16_t port);

}  // namespace brixel
