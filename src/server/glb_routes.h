// The board model and its modification stamp.
#pragma once

#include "server/route.h"

namespace brixel {

Status serve_glb(ServerState& state, const Request& request, Reply& reply);       // "/glb"
Status serve_glb_meta(ServerState& state, const Request& request, Reply& reply);  // "/glb/meta"

}  // namespace brixel
