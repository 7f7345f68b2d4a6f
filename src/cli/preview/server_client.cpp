/*
 * Builds requests to the preview server on a port and sends them with its access token in a
 * header. The GET and both POST forms differ only in method and body and meet in send_with_token,
 * which reads the token anew for each request. Without a token nothing is sent, and the caller
 * gets an error Result just as for a failed exchange.
 */
#include "cli/preview/server_client.h"

#include <nlohmann/json.hpp>

#include "common/access_token.h"

namespace brixel {
namespace {

Result<HttpResponse> send_with_token(uint16_t port, HttpRequest request) {
  auto token = server_token(port, request.url);
  if (!token) return std::move(token).error();
  request.headers.push_back({std::string(kTokenHeader), std::move(*token)});
  return http_send(request);
}

HttpRequest server_request(uint16_t port, const char* method, std::string_view route,
                           std::chrono::milliseconds timeout) {
  HttpRequest request;
  request.method = method;
  request.url = server_address(port) + std::string(route);
  request.timeout = timeout;
  return request;
}

}  // namespace

// An unreadable token and an absent token file both fail, with the cause in parentheses after the
// url. Hence run_status can report "not running" without having contacted the port.
Result<std::string> server_token(uint16_t port, std::string_view url) {
  const std::string prefix = std::string(url) + ": no brixel server on this port (";
  auto token = read_access_token(port);
  if (!token) return Error(prefix + token.error().one_line() + ")");
  if (!*token) return Error(prefix + "no token file " + token_file_path(port) + ")");
  return std::move(**token);
}

Result<HttpResponse> server_get(uint16_t port, std::string_view route, std::chrono::milliseconds timeout) {
  return send_with_token(port, server_request(port, "GET", route, timeout));
}

Result<HttpResponse> server_post_json(uint16_t port, std::string_view route, const nlohmann::json& body,
                                      std::chrono::milliseconds timeout) {
  HttpRequest request = server_request(port, "POST", route, timeout);
  // Text that is not valid UTF-8, such as odd bytes in a file's content, is sent with replacement
  // characters; the default handler would throw.
  request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  request.content_type = "application/json";
  return send_with_token(port, std::move(request));
}

Result<HttpResponse> server_post_empty(uint16_t port, std::string_view route, std::chrono::milliseconds timeout) {
  return send_with_token(port, server_request(port, "POST", route, timeout));
}

}  // namespace brixel
