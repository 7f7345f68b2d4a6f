// Text to speech through the local speech service.
#pragma once

#include "server/route.h"

namespace brixel {

Status serve_tts(ServerState& state, const Request& request, Reply& reply);  // POST "/api/tts"

}  // namespace brixel
