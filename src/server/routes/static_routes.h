// The embedded page and assets, and the project's build outputs.
#pragma once

#include <string>
#include <string_view>

#include "server/routes/route.h"

namespace brixel {

// The page routes ("/", "/index.html", "/preview", "/preview/") spend a
// tab ticket in their address when the request is the browser loading the
// page itself, and then give that document the token; any other request
// gets the page as it is. The no-script preview takes no token: opened with
// the token or a ticket, it comes with its images inlined. The quick parts
// answer on the network thread and leave to the route (on a worker) a
// ticket whose client's owner the kernel's socket diagnostics cannot tell,
// and the preview's images.
Status serve_shell_page(ServerState& state, const Request& request, Reply& reply);  // "/", "/index.html"
bool serve_shell_page_quickly(ServerState& state, const Request& request, Reply& reply);
Status serve_style_or_icon(ServerState& state, const Request& request,
                           Reply& reply);  // "/velk.css", "/favicon.svg", "/favicon.ico"
Status serve_embedded_script(
    ServerState& state, const Request& request,
    Reply& reply);  // "/js/velk-3d-viewer.min.js", "/js/tscircuit-alphabet.js", "/js/environmentSpecular.env"
Status serve_preview_fallback(ServerState& state, const Request& request, Reply& reply);  // "/preview", "/preview/"
bool serve_preview_fallback_quickly(ServerState& state, const Request& request, Reply& reply);
Status serve_build_output(ServerState& state, const Request& request,
                          Reply& reply);  // "/pcb.svg", "/schematic.svg", "/pcb.png", "/3d.png"
Status serve_project_json(ServerState& state, const Request& request,
                          Reply& reply);  // "/walkthrough.json", "/circuit.json"

// The page with the token in a <meta name="brixel-token"> element, escaped
// for the attribute: first in its head, else right after its <html> tag or
// its doctype, else first of all.
std::string with_token_meta(std::string_view page, std::string_view token);

}  // namespace brixel
