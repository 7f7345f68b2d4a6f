// The source tarball that `export-wiki` publishes beside the viewer: lib/
// and a fixed list of project files, so the board can be rebuilt later.
#pragma once

#include <string>

#include "common/error.h"

namespace brixel {

// Stages <tmp>/brixel-source-<slug> and packs it as <tmp>/<slug>-source.tar.gz;
// returns the tarball's path.
Result<std::string> build_source_bundle(const std::string& project_dir, const std::string& slug);

// Copies regular files and folders below src into dst (created as needed);
// links and special files are skipped. Stops at the first error.
Status copy_dir_recursive(const std::string& src, const std::string& dst);

}  // namespace brixel
