// The board's build as `brixel rerun` and the page's re-run button both run it.
#pragma once

#include <string>
#include <vector>

namespace brixel {

// `<project>/node_modules/.bin/tsci build lib/index.tsx --svgs [--glbs]`: the
// arguments after the bun location; `fast` leaves out the GLB.
std::vector<std::string> tsci_build_arguments(const std::string& project_dir, bool fast);

}  // namespace brixel
