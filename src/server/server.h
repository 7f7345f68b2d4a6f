// What `start` needs of the preview server: build the shared state, hand it
// the tsci dev child, serve, and stop the child (Ctrl-C and /shutdown share
// that stop).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/error.h"
#include "common/process.h"
#include "common/server_port.h"
#include "server/http/http_frame.h"  // ClientUserCallback, ListeningSocket

namespace brixel {

struct ServerConfig {
  std::filesystem::path project_dir;  // absolute and canonical
  uint16_t port = kDefaultServerPort;
  uint16_t tsci_port = 3040;
  std::optional<uint32_t> texture_resolution;
  // The access token every data route wants; start makes it and keeps it
  // in the token file (common/access_token.h), which /shutdown removes.
  std::string access_token;
  // Run after each successful rebuild of the page's re-run button, on the
  // build's thread (start hands in the walkthrough freshness check).
  std::function<void(const std::filesystem::path&)> after_rebuild;
  // The secret every request to tsci dev carries (server/tsci/tsci_secret.h);
  // start makes it like the token and hands it to tsci dev.
  std::string tsci_secret;
};

struct ServerState;  // server/core/state.h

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

// Stores the spawned tsci dev child (under the slot's lock) and watches it
// from a thread of its own: when it ends, the server sends nothing more to
// its port and says so once on standard error (server/tsci/tsci_dev_life.h).
// The watcher leaves the child unreaped, so its PID and group stay its own
// until the stop below reaps it. A child with piped output has it passed
// on to our streams (common/output_relay.h); its end line then follows the
// child's last lines.
void store_tsci_dev_child(ServerState& state, Child child);

// Marks the child as being stopped (nothing more goes to its port), takes
// it out of its slot and, holding the slot's lock throughout, sends SIGTERM
// to its process group, waits 400 ms, sends SIGKILL and reaps it; then its
// last output gets up to 500 ms to be written. Every failure is ignored; an
// empty slot does nothing.
void stop_tsci_dev_child(ServerState& state);

const std::filesystem::path& server_project_dir(const ServerState& state);
uint16_t server_port(const ServerState& state);

}  // namespace brixel
