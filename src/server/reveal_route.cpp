/*
 * Runs the folder reveal on the project directory and answers 200 even when it fails, with the
 * outcome in "ok".
 */
#include "server/reveal_route.h"

#include <nlohmann/json.hpp>

#include "server/folder_reveal.h"
#include "server/state.h"

namespace brixel {

Status serve_reveal_folder(ServerState& state, const Request&, Reply& reply) {
  const RevealResult result = reveal_project_folder(state.project_dir.string());
  send_json(reply, 200, {{"ok", result.ok}, {"path", result.path}});
  return {};
}

}  // namespace brixel
