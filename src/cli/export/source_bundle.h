// The source tarball that `export-wiki` publishes beside the viewer: lib/
// and a fixed list of project files, so the board can be rebuilt later.
#pragma once

#include <string>

#include "cli/export/export_wiki_files.h"
#include "common/error.h"

namespace brixel {

// Stages the sources in <work>/source, packs them in the work folder and
// moves the tarball to <tmp>/<slug>-source.tar.gz; returns that path.
Result<std::string> build_source_bundle(const std::string& project_dir, const std::string& slug,
                                        const std::string& work);

// Copies regular files and folders below src into dst (created as needed);
// links, special files and npm's settings (.npmrc) are skipped. Stops at the
// first error. Every entry is read through the folder opened above it, so a
// folder or file swapped for a link meanwhile is never followed.
Status copy_dir_recursive(const std::string& src, const std::string& dst);
// The same from a folder already opened (and checked) at src_path.
Status copy_dir_recursive(const OpenedEntry& src, const std::string& src_path, const std::string& dst);

}  // namespace brixel
