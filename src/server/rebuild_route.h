// The page's re-run button: rebuild the board.
#pragma once

#include "server/route.h"

namespace brixel {

Status serve_rerun(ServerState& state, const Request& request, Reply& reply);  // POST "/rerun"

}  // namespace brixel
