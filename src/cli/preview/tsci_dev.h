// The `tsci dev` child of start: spawned through bun as the leader of a new
// session, waited for until it answers, and stopped on Ctrl-C.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/process.h"

namespace brixel {

struct ServerState;  // server/core/state.h

// `<bun> --preload <guard> <project>/node_modules/.bin/tsci dev -p <port>` in
// the project, stdin null, output piped (store_tsci_dev_child passes it on
// to our streams), in a session of its own, killed when the calling thread
// ends (call it from the thread that serves). The guard, written to the user's cache folder, keeps tsci dev on
// 127.0.0.1 and answers only requests for its own Host that carry the
// secret (server/tsci/tsci_secret.h), which it gets in its environment with the
// preview server's port.
Result<Child> spawn_tsci_dev(const std::string& project_dir, uint16_t port, uint16_t preview_port,
                             std::string_view secret);

// The path the guard script is written to.
std::string tsci_dev_guard_path();

// Both print "ERROR: port <n> is in use by another program — pass --tsci-port"
// and fail: the first when something holds 127.0.0.1:<port> before the
// spawn, the second when the socket listening there is not held in the
// child's session.
Status check_tsci_port_free(uint16_t port);
Status check_tsci_dev_holds_port(pid_t child, uint16_t port);

// Polls GET / through the server's gate to tsci dev every 500 ms (each try
// limited to 500 ms) for up to 30 s, and fails at once when the child ends
// meanwhile ("tsci dev exited (exit status: 1) before it answered on port
// <n>").
Status wait_tsci_dev_ready(ServerState& state);

// Blocks SIGINT in the calling thread (and so in every thread it starts
// from now on) and starts the "ctrl-c" thread, which runs `on_sigint` once
// when SIGINT arrives. Threads started earlier must already block SIGINT.
Status install_ctrl_c_handler(std::function<void()> on_sigint);

}  // namespace brixel
