// `brixel export-wiki`: a static, server-less copy of the viewer with the
// board's build outputs, packed with the sources and published on the wiki.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "cli/cli_args.h"
#include "common/error.h"

namespace brixel {

Status run_export_wiki(const ExportWikiArgs& args);

// Modification time of <dist>/circuit.json; nothing when it cannot be read.
std::optional<std::filesystem::file_time_type> circuit_json_mtime(const std::string& dist_dir);

struct DistChoice {
  std::string dist_dir;
  bool fallback = false;  // taken from a well-known folder under the home folder
};

// The dist every later step reads: the project's own dist/lib/index when it
// holds circuit.json; otherwise (not under rebuild, with a usable home) the
// freshest copy of the same project under the home folder's fallback bases;
// else the project's own one anyway.
DistChoice choose_dist(const std::string& project_dir, bool rebuild, const char* home);

// `bunx tsci build lib/index.tsx --glbs --svgs` in the project, on the terminal.
Status run_bunx_tsci_build(const std::string& project_dir);

// The embedded stylesheet, written to path.
Status write_wiki_css(const std::string& path);

Error home_not_set_error(const char* home);

}  // namespace brixel
