// The RunFrame bridge: the rewritten start page of tsci dev and the reverse
// proxy behind it. Its replies carry no cross-origin headers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "server/routes/route.h"

namespace brixel {

Status serve_runframe_page(ServerState& state, const Request& request, Reply& reply);  // "/runframe", "/runframe/"
// The start page with its API base made relative ("api") and its script
// loaded relative to the page.
std::string rewrite_runframe_page(std::string page);
// The rewritten page made to carry the access token on its requests: a small
// script first in its head (or before everything without one) adds it to
// RunFrame's own requests, and its script's address takes it in the query.
std::string add_token_to_runframe_page(std::string page, std::string_view token);

Status serve_runframe_proxy(ServerState& state, const Request& request, Reply& reply);  // "/runframe/<rest>"

// The request headers passed on to tsci dev, in their order: only those the
// RunFrame page needs (the content type of its bodies), never a hop-by-hop
// header or one that a Connection header names, and never a value holding
// CR, LF or NUL. The values are the server's decoded ones, which libcurl
// would send exactly as written.
std::vector<HttpHeader> forwarded_request_headers(const std::vector<HttpHeader>& headers);

// Whether a request target can go out as the target of tsci dev's request
// line: no control character (a bare CR would end the line early there).
bool is_forwardable_target(std::string_view target);

}  // namespace brixel
