// Who may talk to the preview server: requests addressed to a loopback name,
// from no origin, an opaque one, the server's own or the workspace proxy's.
// Keeps web pages in an ordinary browser (DNS rebinding, cross-site posts)
// away from /eval, /shutdown and the rest.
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

#include "server/http.h"  // RequestHead

namespace brixel {

struct SenderPolicy {
  std::vector<std::string> origins;  // allowed Origin values, lower case
  std::vector<std::string> hosts;    // allowed host names (no port), lower case
};

// The policy for a server on `port`; `proxy_uri` is VSCODE_PROXY_URI when set
// (its "{{port}}" replaced by the port), whose origin and host are allowed too.
SenderPolicy make_sender_policy(uint16_t port, std::optional<std::string_view> proxy_uri);

// False when the request must be answered 403 "Forbidden".
bool sender_allowed(const SenderPolicy& policy, std::optional<std::string_view> host,
                    std::optional<std::string_view> origin);

// How a refused request is answered: a text reply with the cross-origin
// headers, after which the connection closes without reading the body.
struct Refusal {
  int status = 403;
  std::string text = "Forbidden";
};

// The head-stage gate: nothing when the request may go on to its route.
std::optional<Refusal> admit_request(const SenderPolicy& policy, const RequestHead& head);

}  // namespace brixel
