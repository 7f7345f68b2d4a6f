// Reveal the project folder in the workspace.
#pragma once

#include "server/route.h"

namespace brixel {

Status serve_reveal_folder(ServerState& state, const Request& request, Reply& reply);  // POST "/api/reveal-folder"

}  // namespace brixel
