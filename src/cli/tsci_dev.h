// The `tsci dev` child of start: spawned through bun as the leader of a new
// session, waited for until it answers, and stopped on Ctrl-C.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/error.h"
#include "common/process.h"

namespace brixel {

// `<bun> <project>/node_modules/.bin/tsci dev -p <port>` in the project,
// stdin null, output shared with the terminal, in a session of its own.
Result<Child> spawn_tsci_dev(const std::string& project_dir, uint16_t port);

// Polls GET / every 500 ms (each try limited to 500 ms) for up to 30 s.
Status wait_tsci_dev_ready(uint16_t port);

// Blocks SIGINT in the calling thread (and so in every thread it starts
// from now on) and starts the "ctrl-c" thread, which runs `on_sigint` once
// when SIGINT arrives. Threads started earlier must already block SIGINT.
Status install_ctrl_c_handler(std::function<void()> on_sigint);

}  // namespace brixel
