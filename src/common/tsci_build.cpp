/*
 * Lists a board build's arguments one string each, script path first, so a project path with
 * spaces stays a single argument.
 */
#include "common/tsci_build.h"

#include <filesystem>

#include "common/project_layout.h"

namespace brixel {

std::vector<std::string> tsci_build_arguments(const std::string& project_dir, bool fast) {
  std::vector<std::string> out = {project_tsci(std::filesystem::path(project_dir)).string(), "build", kBoardEntry,
                                  "--svgs"};
  if (!fast) out.push_back("--glbs");
  return out;
}

}  // namespace brixel
