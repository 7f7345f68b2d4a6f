// The one HTTP client of the program (libcurl underneath): every outgoing
// request goes through here, the command-line clients as well as the
// server's own probes and proxies.
//
// Each thread keeps one connection cache, so a client that polls the same
// server reuses its keep-alive connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace brixel {

struct HttpHeader {
  std::string name;
  std::string value;
};

// The two ends of a connection a request is about to go out on.
struct ConnectionEnds {
  std::string peer_address;  // numeric, as "127.0.0.1" or "::1"
  uint16_t peer_port = 0;
  std::string local_address;
  uint16_t local_port = 0;
};

// Whether a request may go out on that connection: nothing for yes, else
// the reason it may not.
using ConnectionCheck = std::function<std::optional<std::string>(const ConnectionEnds&)>;

struct HttpRequest {
  std::string method = "GET";  // any method; GET, HEAD and POST are the usual ones
  std::string url;
  // When set, sent verbatim as the request line's target in place of the
  // URL's path and query; `url` then only names scheme, host and port. For
  // passing on a target that came from outside without parsing it as a URL.
  std::string request_target;
  std::optional<std::string> body;  // none: no body is sent
  std::string content_type;         // sent only when non-empty
  std::vector<HttpHeader> headers;  // extra request headers
  // Covers the whole exchange: connecting, sending and receiving.
  std::chrono::milliseconds timeout{2000};
  bool follow_redirects = true;  // up to 10
  bool accept_gzip = true;       // asks for gzip and decodes it
  // When set, asked on each connection the request is to go out on (a new
  // one or one kept alive), once it is open and before a byte of the
  // request is written. A refusal fails the request with "<url>: <reason>"
  // and nothing sent.
  ConnectionCheck connection_check;
  // When set, a reply whose body (decoded) runs past this many bytes fails
  // the request with "<url>: the reply is larger than <n> bytes", and no
  // more of it is kept than that.
  std::optional<uint64_t> max_body_bytes;
};

struct HttpResponse {
  int status = 0;
  std::string url;  // the URL finally answered (after redirects)
  bool redirected = false;
  std::vector<HttpHeader> headers;         // of the final reply, as received
  std::string content_type;                // "" when the reply named none
  std::optional<uint64_t> content_length;  // the Content-Length header, when sent
  std::string body;                        // decoded when it came gzip-encoded

  // First header of that name (case-insensitive), "" when absent.
  std::string header(std::string_view name) const;
};

// Sends a request. Transport failures ("<url>: <what went wrong>") and
// replies with status 400 or more ("<url>: status code <n>", plus
// " (redirected from <url>)" after a redirect) are errors.
Result<HttpResponse> http_send(const HttpRequest& request);

// Like http_send, but any status is a reply; only transport failures are
// errors. For callers that pass the status on (proxies) or judge it themselves.
Result<HttpResponse> http_exchange(const HttpRequest& request);

// The error http_send gives for a reply with status 400 or more.
Error http_status_error(const HttpResponse& response, std::string_view requested_url);

// Parses a whole body as one JSON value; "Failed to read JSON: <parser text>".
Result<nlohmann::json> parse_json_reply(std::string_view body);

// The common client forms. A JSON body is sent compact with keys in byte
// order and Content-Type "application/json".
HttpRequest get_request(const std::string& url, std::chrono::milliseconds timeout);
HttpRequest post_json_request(const std::string& url, const nlohmann::json& body, std::chrono::milliseconds timeout);
HttpRequest post_empty_request(const std::string& url, std::chrono::milliseconds timeout);
Result<nlohmann::json> http_get_json(const std::string& url, std::chrono::milliseconds timeout);
Result<HttpResponse> http_get(const std::string& url, std::chrono::milliseconds timeout);
Result<HttpResponse> http_post_json(const std::string& url, const nlohmann::json& body,
                                    std::chrono::milliseconds timeout);
// POST without any body (stop, reload).
Result<HttpResponse> http_post_empty(const std::string& url, std::chrono::milliseconds timeout);

// "http://127.0.0.1:<port>", the address of a preview server.
std::string server_address(uint16_t port);

}  // namespace brixel
