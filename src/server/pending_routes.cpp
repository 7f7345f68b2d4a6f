// Routes whose modules are not written yet: each answers 404 "Not found"
// until its own file replaces the stub here.
#include "server/rebuild_route.h"
#include "server/slingshot.h"

namespace brixel {
namespace {
Status not_yet(Reply& reply) {
  send_text(reply, 404, "Not found");
  return {};
}
}  // namespace

Status serve_runframe_page(ServerState&, const Request&, Reply& reply) { return not_yet(reply); }
Status serve_runframe_proxy(ServerState&, const Request&, Reply& reply) { return not_yet(reply); }
Status serve_rerun(ServerState&, const Request&, Reply& reply) { return not_yet(reply); }

}  // namespace brixel
