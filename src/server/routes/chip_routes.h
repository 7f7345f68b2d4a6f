// Chip footprints by reference designator, and chip models.
#pragma once

#include "server/routes/route.h"

namespace brixel {

Status serve_chip_footprint(ServerState& state, const Request& request, Reply& reply);  // "/chip-footprint/<ref>"
Status serve_chip_glb(ServerState& state, const Request& request, Reply& reply);        // "/chip-glb/<name>.glb"

}  // namespace brixel
