// The RunFrame bridge: the rewritten start page of tsci dev and the reverse
// proxy behind it. Its replies carry no cross-origin headers.
#pragma once

#include "server/route.h"

namespace brixel {

Status serve_runframe_page(ServerState& state, const Request& request, Reply& reply);   // "/runframe", "/runframe/"
Status serve_runframe_proxy(ServerState& state, const Request& request, Reply& reply);  // "/runframe/<rest>"

}  // namespace brixel
