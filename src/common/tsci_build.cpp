#include "common/tsci_build.h"

#include <filesystem>

namespace brixel {

std::vector<std::string> tsci_build_arguments(const std::string& project_dir, bool fast) {
  std::vector<std::string> out = {(std::filesystem::path(project_dir) / "node_modules/.bin/tsci").string(), "build",
                                  "lib/index.tsx", "--svgs"};
  if (!fast) out.push_back("--glbs");
  return out;
}

}  // namespace brixel
