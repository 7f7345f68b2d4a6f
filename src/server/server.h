// The preview server as the commands reach it: build the shared state, hand
// it the tsci dev child, serve, and stop the child (Ctrl-C and /shutdown
// share that stop). Nothing outside src/server/ includes any other of its
// headers; those this one includes are what `start` uses besides.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "common/error.h"
#include "server/core/server_config.h"
#include "server/core/state.h"           // ServerState, issue_tab_ticket
#include "server/http/http_frame.h"      // ClientUserCallback, ListeningSocket
#include "server/project/cache_files.h"  // the user's cache folder, for the tsci dev guard
#include "server/tsci/dev_probe.h"       // whether tsci dev answers
#include "server/tsci/preflight.h"       // the sweep of a last run's tsci dev
#include "server/tsci/tsci_dev_life.h"   // the child's slot, its life and its stop
#include "server/tsci/tsci_secret.h"     // what tsci dev's guard wants

namespace brixel {

std::shared_ptr<ServerState> build_server_state(ServerConfig config);

// Binds 127.0.0.1:<port> ("failed to bind 127.0.0.1:<port>: <cause>"), so
// that start can refuse a taken port before it reports success.
Result<ListeningSocket> bind_server_port(uint16_t port);

// Prints "brixel listening on http://127.0.0.1:<port>" on standard error and
// serves on the calling thread; returns success only if the listener stops.
// Each connection's user is asked of the kernel's socket diagnostics.
Status run_server(std::shared_ptr<ServerState> state, ListeningSocket listener);
// The same with the connections' users asked of `client_user` (none, or
// one that cannot tell: served as where the kernel has no diagnostics).
Status run_server(std::shared_ptr<ServerState> state, ListeningSocket listener, ClientUserCallback client_user);
// Binds, then serves as above.
Status run_server(std::shared_ptr<ServerState> state);

}  // namespace brixel
