// The embedded page and assets, and the project's build outputs.
#pragma once

#include "server/route.h"

namespace brixel {

Status serve_shell_page(ServerState& state, const Request& request, Reply& reply);        // "/", "/index.html"
Status serve_style_or_icon(ServerState& state, const Request& request, Reply& reply);     // "/velk.css", "/favicon.svg", "/favicon.ico"
Status serve_embedded_script(ServerState& state, const Request& request, Reply& reply);   // "/js/velk-3d-viewer.min.js", "/js/tscircuit-alphabet.js", "/js/environmentSpecular.env"
Status serve_preview_fallback(ServerState& state, const Request& request, Reply& reply);  // "/preview", "/preview/"
Status serve_build_output(ServerState& state, const Request& request, Reply& reply);      // "/pcb.svg", "/schematic.svg", "/pcb.png", "/3d.png"
Status serve_project_json(ServerState& state, const Request& request, Reply& reply);      // "/walkthrough.json", "/circuit.json"

}  // namespace brixel
