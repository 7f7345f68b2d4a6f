// "/glb" streams the board model (re-baked when the board calls for a
// sharper texture); "/glb/meta" tells the page when the build's GLB changed.
#include "server/glb_routes.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "server/glb_serving.h"
#include "server/state.h"

namespace brixel {

Status serve_glb(ServerState& state, const Request&, Reply& reply) {
  auto glb = open_board_glb(state.project_dir.string(), state.texture_resolution);
  if (!glb) {
    send_text(reply, 404, "GLB not built yet");
    return {};
  }
  send_body(reply, 200, "", "model/gltf-binary");
  reply.add_header("Cache-Control", "no-cache");
  reply.file = FileBody{std::shared_ptr<int>(new int(glb->fd),
                                             [](int* fd) {
                                               close(*fd);
                                               delete fd;
                                             }),
                        glb->size};
  return {};
}

Status serve_glb_meta(ServerState& state, const Request&, Reply& reply) {
  const GlbStamp stamp = board_glb_stamp(state.project_dir.string());
  send_json(reply, 200, {{"mtime", stamp.mtime_ms}, {"size", stamp.size}});
  return {};
}

}  // namespace brixel
