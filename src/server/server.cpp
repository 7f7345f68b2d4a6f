/*
 * Starts the preview server through three overloads of run_server that feed each other: the
 * shortest binds the state's port, the next supplies diagnosed_client_owner as the lookup of a
 * connection's user, and the fullest turns policy and state into the callbacks that serve_http
 * drives. The callbacks own copies of what they use, the state by shared_ptr, so it stays alive as
 * long as they do.
 */
#include "server/server.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "server/access/sender_check.h"
#include "server/routes/routes.h"

namespace brixel {

std::shared_ptr<ServerState> build_server_state(ServerConfig config) {
  return std::make_shared<ServerState>(std::move(config));
}

Result<ListeningSocket> bind_server_port(uint16_t port) { return bind_listener("127.0.0.1", port); }

Status run_server(std::shared_ptr<ServerState> state, ListeningSocket listener, ClientUserCallback client_user) {
  const char* proxy = std::getenv("VSCODE_PROXY_URI");
  // An unset variable goes in as nullopt, since a string_view must not be built from a null
  // pointer.
  SenderPolicy policy = make_sender_policy(state->port, proxy ? std::optional<std::string_view>(proxy) : std::nullopt,
                                           state->access_token);
  const std::string address = "127.0.0.1:" + std::to_string(state->port);
  FrameHandlers handlers;
  handlers.admit = [policy](const RequestHead& head, bool has_body, Reply& reply) {
    return admit_head(policy, head, has_body, reply);
  };
  handlers.lane = request_lane;
  handlers.client_user = std::move(client_user);
  handlers.try_quick = [state](Request& request, Reply& reply) { return try_quick_request(*state, request, reply); };
  handlers.on_request = [state](Request& request, Reply& reply) { serve_request(*state, request, reply); };
  handlers.on_write_error = [](const Error& error) { report_error_line("request error", error); };
  handlers.on_listening = [address] {
    std::string line = "brixel listening on http://" + address + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  };
  return serve_http(std::move(listener), std::move(handlers));
}

Status run_server(std::shared_ptr<ServerState> state, ListeningSocket listener) {
  return run_server(std::move(state), std::move(listener), diagnosed_client_owner);
}

Status run_server(std::shared_ptr<ServerState> state) {
  auto listener = bind_server_port(state->port);
  // A failed bind ends here, before the state is handed over or any callback exists.
  if (!listener) return std::move(listener).error();
  return run_server(std::move(state), std::move(*listener));
}

}  // namespace brixel
