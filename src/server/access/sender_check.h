// Who may talk to the preview server: requests that carry the server's
// access token (header or query), addressed to a loopback name, from no
// origin, the server's own or the workspace proxy's; an opaque origin only
// with the token, and never for the ticket exchange. Keeps web pages (DNS rebinding, cross-site posts, sandboxed
// frames) and other local users away from /eval, /shutdown and the rest. The
// page itself and its embedded files hold no project data and need no token;
// a request that needs none may carry no body either.
//
// admit_request is the one gate every request passes as soon as its head is
// read, before any body byte: each check that needs only the head belongs
// there, reading what it needs from the policy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/http/http.h"  // RequestHead

namespace brixel {

struct SenderPolicy {
  std::vector<std::string> origins;  // allowed Origin values, lower case
  std::vector<std::string> hosts;    // allowed host names (no port), lower case
  std::string token;                 // the access token; empty admits no data route
};

// The policy for a server on `port`; `proxy_uri` is VSCODE_PROXY_URI when set
// (its "{{port}}" replaced by the port), whose origin and host are allowed too.
SenderPolicy make_sender_policy(uint16_t port, std::optional<std::string_view> proxy_uri, std::string token = "");

// False when the request must be answered 403 "Forbidden".
bool sender_allowed(const SenderPolicy& policy, std::optional<std::string_view> host,
                    std::optional<std::string_view> origin);

// What a route asks of its sender, from the route table: the access token,
// nothing (the page and its embedded files, which hold no project data), or
// a tab ticket, which its route checks and which stands in for the token.
enum class RouteAccess { Token, Open, Ticket };

// The token a request carries: the X-Brixel-Token header, else the first
// brixel_token parameter of the query; nothing when it carries none.
std::optional<std::string_view> request_token(const RequestHead& head);

// The target without its brixel_token parameters (a "?" left with nothing
// after it goes too), for passing a request on.
std::string strip_token_param(std::string_view target);

// How a refused request is answered: a text reply with the cross-origin
// headers, after which the connection closes without reading the body.
struct Refusal {
  int status = 403;
  std::string text = "Forbidden";
};

// What the head-stage gate made of a request.
struct GateVerdict {
  std::optional<Refusal> refusal;  // nothing: the request goes on to its route
  bool token_shown = false;        // it carries the access token
};

// The head-stage gate. `has_body`: a body follows the head (a Content-Length
// above 0, or chunking); a request that needs no token and has one gets 413.
// `access`: what the route of the request's path asks (Token for a path no
// route serves).
GateVerdict admit_request(const SenderPolicy& policy, const RequestHead& head, bool has_body, RouteAccess access);

}  // namespace brixel
