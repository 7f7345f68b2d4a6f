// Chip footprints as written in the project's lib/*.tsx: reference designator
// (the `name` prop) to the `footprint` prop, read straight from the sources.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "server/project/cache_files.h"  // FileStamp

namespace brixel {

// ASCII letters, digits and "_", at least one.
bool is_valid_refdes(std::string_view refdes);

// The last scan, reused while lib lists the same files, in the same order,
// with the same stamps: a lookup then reads no source.
struct FootprintScan {
  std::mutex mutex;
  std::string project_dir;
  std::vector<std::pair<std::string, FileStamp>> sources;
  std::map<std::string, std::string> map;
};

// Scans every regular *.tsx file directly in <project>/lib (links and
// sub-folders are skipped). No lib folder gives an empty map. While the
// listing and every file's stamp stay the same as at the `last` scan, its
// map is given again without reading the files.
Result<std::map<std::string, std::string>> scan_footprints(FootprintScan& last, const std::string& project_dir);

// Scans one source text into the map, later matches replacing earlier ones.
void scan_footprint_text(std::string_view text, std::map<std::string, std::string>& map);

// "invalid refdes", "no footprint prop for '<refdes>' in lib/*.tsx", or the
// scan's I/O error.
Result<std::string> footprint_for_refdes(FootprintScan& last, const std::string& project_dir, std::string_view refdes);

}  // namespace brixel
