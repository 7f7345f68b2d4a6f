/*
 * Runs the editor tool twice, one call after the other, and reports the outcome of the second as
 * JSON. Each call blocks until its child ends, so the request lasts as long as both together. A
 * failed reveal still answers 200, with "ok" false.
 */
#include "server/routes/folder_reveal.h"

#include <nlohmann/json.hpp>

#include "common/process.h"
#include "common/utf8.h"
#include "server/core/state.h"

namespace brixel {

namespace {

bool run_quietly(std::vector<std::string> argv) {
  SpawnOptions options;
  options.argv = std::move(argv);
  options.in = Stdio::Inherit;
  options.out = Stdio::Null;
  options.err = Stdio::Null;
  auto child = spawn_process(options);
  // A child that could not be started and one that exited with a failure both count as false.
  if (!child) return false;
  auto status = wait_child(child->pid);
  return status && status->success();
}

}  // namespace

RevealResult reveal_project_folder(const std::string& project_dir) {
  RevealResult result;
  result.path = utf8_lossy(project_dir);
  run_quietly({"velk-vscode", "sidebar", "show"});  // its outcome does not matter
  result.ok = run_quietly({"velk-vscode", "reveal", result.path});
  return result;
}

Status serve_reveal_folder(ServerState& state, const Request&, Reply& reply) {
  const RevealResult result = reveal_project_folder(state.project_dir.string());
  send_json(reply, 200, {{"ok", result.ok}, {"path", result.path}});
  return {};
}

}  // namespace brixel
