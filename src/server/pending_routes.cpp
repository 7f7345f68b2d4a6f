// Routes whose modules are not written yet: each answers 404 "Not found"
// until its own file replaces the stub here.
#include "server/chip_routes.h"
#include "server/glb_routes.h"
#include "server/rebuild_route.h"
#include "server/reveal_route.h"
#include "server/slingshot.h"
#include "server/static_routes.h"
#include "server/tts_route.h"

namespace brixel {
namespace {
Status not_yet(Reply& reply) {
  send_text(reply, 404, "Not found");
  return {};
}
}  // namespace

Status serve_shell_page(ServerState&, const Request&, Reply& reply) { return not_yet(reply); }
Status serve_style_or_icon(ServerState&, const Request&, Reply& reply) { return not_yet(reply); }
Status serve_embedded_script(ServerState&, const Request&, Reply& reply) { return not_yet(reply); }
Status serve_preview_fallback(ServerState&, const Request&, Reply& reply) { return not_yet(reply); }
Status serve_build_output(ServerState&, const Request&, Reply& reply) { return not_yet(reply); }
Status serve_project_json(ServerState&, const Request&, Reply& reply) { return not_yet(reply); }
Status serve_glb(ServerState&, const Request&, Reply& reply) { return not_yet(reply); }
Status serve_glb_meta(ServerState&, const Request&, Reply& reply) { return not_yet(reply); }
Status serve_chip_footprint(ServerState&, const Request&, Reply& reply) { return not_yet(reply); }
Status serve_chip_glb(ServerState&, const Request&, Reply& reply) { return not_yet(reply); }
Status serve_runframe_page(ServerState&, const Request&, Reply& reply) { return not_yet(reply); }
Status serve_runframe_proxy(ServerState&, const Request&, Reply& reply) { return not_yet(reply); }
Status serve_rerun(ServerState&, const Request&, Reply& reply) { return not_yet(reply); }
Status serve_tts(ServerState&, const Request&, Reply& reply) { return not_yet(reply); }
Status serve_reveal_folder(ServerState&, const Request&, Reply& reply) { return not_yet(reply); }

}  // namespace brixel
