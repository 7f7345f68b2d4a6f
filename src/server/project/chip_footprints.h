// Chip footprints as written in the project's lib/*.tsx: reference designator
// (the `name` prop) to the `footprint` prop, read straight from the sources.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "common/error.h"

namespace brixel {

// ASCII letters, digits and "_", at least one.
bool is_valid_refdes(std::string_view refdes);

// Scans every regular *.tsx file directly in <project>/lib (links and
// sub-folders are skipped). No lib folder gives an empty map. While the
// listing and every file's stamp stay the same, the last map is given again
// without reading the files.
Result<std::map<std::string, std::string>> scan_footprints(const std::string& project_dir);

// Scans one source text into the map, later matches replacing earlier ones.
void scan_footprint_text(std::string_view text, std::map<std::string, std::string>& map);

// "invalid refdes", "no footprint prop for '<refdes>' in lib/*.tsx", or the
// scan's I/O error.
Result<std::string> footprint_for_refdes(const std::string& project_dir, std::string_view refdes);

}  // namespace brixel
