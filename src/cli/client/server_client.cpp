/*
 * Sends requests to the preview server with its access token attached. The public calls build a
 * GET or POST and hand it to send_with_token, which reads the token, adds the header and installs
 * the connection check before anything is sent.
 */
#include "cli/client/server_client.h"

#include <nlohmann/json.hpp>

#include "common/access_token.h"
#include "common/own_listener.h"

namespace brixel {
namespace {

// A server that died leaves its token file behind (a kill, a crash), and
// whoever listens on the port since must not get the token: another user's
// program there counts as no server at all.
std::optional<std::string> not_our_server(const ConnectionEnds& ends, uint16_t port, std::optional<uid_t> owner,
                                          uid_t self) {
  // A returned text is the refusal, worded like the errors of server_token; no value lets the
  // connection proceed.
  auto reason = own_listener_refusal(ends, port, owner, self);
  if (reason) return "no brixel server on this port (" + *reason + ")";
  return std::nullopt;
}

// `send` is a parameter so that server_exchange_json can use http_exchange while the others keep
// http_send; token and check are the same for both.
Result<HttpResponse> send_with_token(uint16_t port, HttpRequest request,
                                     Result<HttpResponse> (*send)(const HttpRequest&) = http_send) {
  auto token = server_token(port, request.url);
  // Without a token the function returns here, so no request goes out.
  if (!token) return std::move(token).error();
  request.headers.push_back({std::string(kTokenHeader), std::move(*token)});
  // Must be set before the send, since it is what keeps the token from another user's listener.
  request.connection_check = own_listener_check(port, not_our_server);
  return send(request);
}

std::string route_url(uint16_t port, std::string_view route) { return server_address(port) + std::string(route); }

}  // namespace

Result<std::string> server_token(uint16_t port, std::string_view url) {
  const std::string prefix = std::string(url) + ": no brixel server on this port (";
  // Two layers: a failed Result means the token could not be read, and an empty optional inside a
  // good one means there is no token file. Each gets its own reason after the shared prefix, and
  // the last line unwraps both.
  auto token = read_access_token(port);
  if (!token) return Error(prefix + token.error().one_line() + ")");
  if (!*token) return Error(prefix + "no token file " + token_file_path(port) + ")");
  return std::move(**token);
}

Result<HttpResponse> server_get(uint16_t port, std::string_view route, std::chrono::milliseconds timeout) {
  return send_with_token(port, get_request(route_url(port, route), timeout));
}

Result<HttpResponse> server_post_json(uint16_t port, std::string_view route, const nlohmann::json& body,
                                      std::chrono::milliseconds timeout) {
  return send_with_token(port, post_json_request(route_url(port, route), body, timeout));
}

Result<HttpResponse> server_exchange_json(uint16_t port, std::string_view route, const nlohmann::json& body,
                                          std::chrono::milliseconds timeout) {
  return send_with_token(port, post_json_request(route_url(port, route), body, timeout), http_exchange);
}

Result<HttpResponse> server_post_empty(uint16_t port, std::string_view route, std::chrono::milliseconds timeout) {
  return send_with_token(port, post_empty_request(route_url(port, route), timeout));
}

}  // namespace brixel
