// The last stage of `export-wiki`: uploads through the maker's wiki tool
// (velk-wiki from PATH) and the page's authorship metadata.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_args.h"
#include "common/error.h"

namespace brixel {

struct WikiBundles {
  std::string project_dir;  // canonical
  std::string dist_dir;     // the chosen dist folder
  std::string viewer_tarball;
  std::string source_tarball;
  std::string work_dir;  // the run's private folder
};

// Everything after packing: the --no-upload hint, or the uploads. Only the
// viewer upload is fatal.
Status publish_to_wiki(const ExportWikiArgs& args, const WikiBundles& bundles);

// The dist renders as separate assets, uploaded from the files of that
// name in dist_dir (publishing passes its staged copies); failures are hints.
void upload_dist_assets(const std::string& dist_dir, const std::string& page);

// Reads the page's metadata, sets "authored_with" and writes it back. The
// body file is written in the work folder and moved to its place.
Status set_authored_with(const std::string& page, const std::vector<std::string>& authors, const std::string& work_dir);

// The metadata text to write back, from `page get`'s standard output: the
// metadata at /page/metadata (a JSON text; an object, else a fresh one) with
// "authored_with" replaced, pretty-printed, no final newline.
Result<std::string> authored_with_metadata(const std::string& page_get_output, const std::vector<std::string>& authors);

std::string default_display_name();
std::string lossy_display_name(const std::string& folder_name);

// The display name of a canonical project folder: its last component.
std::string project_display_name(const std::string& project_dir);

}  // namespace brixel
