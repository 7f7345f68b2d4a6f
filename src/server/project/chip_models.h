// Chip models: a chip's tscircuit footprint mapped onto the KiCad standard
// libraries and converted to GLB by the maker's velk-step2glb, cached per user.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "common/error.h"
#include "server/project/chip_footprints.h"  // FootprintScan

namespace brixel {

// tscircuit footprint -> (KiCad library, KiCad footprint).
const std::map<std::string, std::pair<std::string, std::string>, std::less<>>& tscircuit_to_kicad();

// <HOME>/.cache/brixel/chip-glb beside the re-bake cache: another user
// can neither read nor block it.
std::string chip_glb_cache_dir();

// The GLB bytes of the chip named refdes, converting on the first request
// per KiCad footprint (the footprint found as footprint_for_refdes finds
// it). Errors are short texts meant for the reply.
Result<std::string> chip_glb_for_refdes(FootprintScan& footprints, const std::string& project_dir,
                                        std::string_view refdes, const std::string& cache_dir = chip_glb_cache_dir());

}  // namespace brixel
