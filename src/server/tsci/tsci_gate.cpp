/*
 * Puts two conditions on a request to the tsci port: the child's recorded phase is tested before
 * the request is touched, and a callback attached to it judges the far end of the connection.
 * tsci_dev_send goes through tsci_dev_exchange, so both meet the same conditions and differ only
 * in how they treat the reply's status.
 */
#include "server/tsci/tsci_gate.h"

#include <netinet/in.h>

#include "server/core/state.h"
#include "server/tsci/tsci_dev_life.h"
#include "server/tsci/tsci_secret.h"

namespace brixel {
namespace {

std::string loopback_text(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

}  // namespace

std::optional<std::string> tsci_peer_refusal(const ConnectionEnds& ends, uint16_t tsci_port, std::optional<uid_t> owner,
                                             uid_t self) {
  if (tcp_end_of(ends.peer_address, ends.peer_port) != ipv4_end(INADDR_LOOPBACK, tsci_port))
    return "refused: connected to " + ends.peer_address + " port " + std::to_string(ends.peer_port) +
           ", not to tsci dev's " + loopback_text(tsci_port);
  // An owner that cannot be told is a refusal, and this must come before the dereference below.
  if (!owner) return "refused: the owner of the socket on " + loopback_text(tsci_port) + " cannot be told";
  if (*owner != self)
    return "refused: " + loopback_text(tsci_port) + " is held by another user (uid " + std::to_string(*owner) +
           "), not by our tsci dev";
  return std::nullopt;
}

ConnectionCheck tsci_peer_check(uint16_t tsci_port) { return own_listener_check(tsci_port, tsci_peer_refusal); }

std::string tsci_dev_address(const ServerState& state) { return server_address(state.tsci_port); }

Result<HttpResponse> tsci_dev_exchange(ServerState& state, HttpRequest request) {
  // One copy serves the test and the error text, so both speak of the same phase even if the
  // watcher records an end in between. A child that was never stored is not down, and its request
  // goes on.
  const TsciDevLife life = tsci_dev_life(state);
  if (tsci_dev_down(life)) return Error("tsci dev is not running: it " + tsci_dev_life_text(life));
  request.connection_check = tsci_peer_check(state.tsci_port);
  add_tsci_secret(request, state.tsci_secret);
  return http_exchange(request);
}

Result<HttpResponse> tsci_dev_send(ServerState& state, HttpRequest request) {
  // Copied before the request is moved away, because the status error names the URL.
  const std::string url = request.url;
  auto response = tsci_dev_exchange(state, std::move(request));
  if (!response) return response;
  if (response->status >= 400) return http_status_error(*response, url);
  return response;
}

}  // namespace brixel
