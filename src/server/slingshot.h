// The RunFrame bridge: the rewritten start page of tsci dev and the reverse
// proxy behind it. Its replies carry no cross-origin headers.
#pragma once

#include <string>

#include "server/route.h"

namespace brixel {

Status serve_runframe_page(ServerState& state, const Request& request, Reply& reply);   // "/runframe", "/runframe/"
// The start page with its API base made relative ("api") and its script
// loaded relative to the page.
std::string rewrite_runframe_page(std::string page);

Status serve_runframe_proxy(ServerState& state, const Request& request, Reply& reply);  // "/runframe/<rest>"

}  // namespace brixel
