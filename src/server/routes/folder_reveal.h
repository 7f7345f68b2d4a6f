// The footer's "reveal the project folder": two calls of the maker's editor
// tool velk-vscode, and the route that makes them.
#pragma once

#include <string>

#include "server/routes/route.h"

namespace brixel {

struct RevealResult {
  bool ok = false;   // the reveal call started and exited 0
  std::string path;  // the folder as text (invalid UTF-8 replaced)
};

RevealResult reveal_project_folder(const std::string& project_dir);

Status serve_reveal_folder(ServerState& state, const Request& request, Reply& reply);  // POST "/api/reveal-folder"

}  // namespace brixel
