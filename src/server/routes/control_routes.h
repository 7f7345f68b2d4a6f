// The server's own state, health, reload stamp and shutdown.
#pragma once

#include <filesystem>
#include <string>

#include "server/routes/route.h"

namespace brixel {

Status report_health(ServerState& state, const Request& request, Reply& reply);  // /health
Status report_state(ServerState& state, const Request& request, Reply& reply);   // /state
// /state on the network thread, while the project's names are known.
bool report_state_quickly(ServerState& state, const Request& request, Reply& reply);
Status shutdown_server(ServerState& state, const Request& request, Reply& reply);  // POST /shutdown
Status stamp_reload(ServerState& state, const Request& request, Reply& reply);     // POST /reload

// The names the state report gives the project.
std::string project_name(const std::filesystem::path& project_dir);
std::string project_display_name(const std::filesystem::path& project_dir);

}  // namespace brixel
