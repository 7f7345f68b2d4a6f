// The one-slot page-command mailbox and the toggle routes that keep the
// toolbar flags and component visibility.
#pragma once

#include "server/routes/route.h"

namespace brixel {

Status take_page_command(ServerState& state, const Request& request, Reply& reply);  // /api/camera-command
Status queue_set_view(ServerState& state, const Request& request, Reply& reply);     // POST /api/set-view
Status queue_set_camera(ServerState& state, const Request& request, Reply& reply);   // POST /api/set-camera
Status queue_tour(ServerState& state, const Request& request, Reply& reply);         // POST /api/tour
Status queue_walkthrough(ServerState& state, const Request& request, Reply& reply);  // POST /api/walkthrough
Status toggle_flag(ServerState& state, const Request& request, Reply& reply);        // POST /api/toggle
Status toggle_component(ServerState& state, const Request& request, Reply& reply);   // POST /api/toggle-component

}  // namespace brixel
