/*
 * Turns a chip's name into GLB bytes through a chain of lookups: name to footprint, footprint to
 * KiCad library part, part to cache file. Only when the cache file cannot be read does it run the
 * external converter, which writes a temporary file that is then committed and read back. Each
 * step returns its own error at once, so the later ones can rely on the earlier results. No lock
 * covers the conversion: simultaneous first requests for one part may each run it.
 */
#include "server/project/chip_models.h"

#include <unistd.h>

#include "common/atomic_file.h"
#include "common/process.h"
#include "common/utf8.h"
#include "server/project/cache_files.h"
#include "server/project/chip_footprints.h"
#include "server/project/unicode_space.h"

namespace brixel {

// Built once and kept until the program ends, so references into it stay valid. Keys must match
// exactly, including case and "_" or "-". Several keys may share one part: "sot23" and "sot23_3"
// both give SOT-23, hence one conversion and one cache file.
const std::map<std::string, std::pair<std::string, std::string>, std::less<>>& tscircuit_to_kicad() {
  static const std::map<std::string, std::pair<std::string, std::string>, std::less<>> table = {
      {"sot23", {"Package_TO_SOT_SMD", "SOT-23"}},
      {"sot23_3", {"Package_TO_SOT_SMD", "SOT-23"}},
      {"sot23_5", {"Package_TO_SOT_SMD", "SOT-23-5"}},
      {"sot23_6", {"Package_TO_SOT_SMD", "SOT-23-6"}},
      {"sot23-6", {"Package_TO_SOT_SMD", "SOT-23-6"}},
      {"sot223", {"Package_TO_SOT_SMD", "SOT-223"}},
      {"sot89_3", {"Package_TO_SOT_SMD", "SOT-89-3"}},
      {"sot89-3", {"Package_TO_SOT_SMD", "SOT-89-3"}},
      // Passive sizes map to the resistor footprints whatever the part is.
      {"0402", {"Resistor_SMD", "R_0402_1005Metric"}},
      {"0603", {"Resistor_SMD", "R_0603_1608Metric"}},
      {"0805", {"Resistor_SMD", "R_0805_2012Metric"}},
      {"1206", {"Resistor_SMD", "R_1206_3216Metric"}},
      {"lqfp32", {"Package_QFP", "LQFP-32_7x7mm_P0.8mm"}},
      {"lqfp48", {"Package_QFP", "LQFP-48_7x7mm_P0.5mm"}},
      {"lqfp64", {"Package_QFP", "LQFP-64_10x10mm_P0.5mm"}},
      {"lqfp100", {"Package_QFP", "LQFP-100_14x14mm_P0.5mm"}},
      {"vq100", {"Package_QFP", "LQFP-100_14x14mm_P0.5mm"}},
      {"soic8", {"Package_SO", "SOIC-8_3.9x4.9mm_P1.27mm"}},
      {"soic14", {"Package_SO", "SOIC-14_3.9x8.7mm_P1.27mm"}},
      {"tssop8", {"Package_SO", "TSSOP-8_3x3mm_P0.65mm"}},
      {"tssop14", {"Package_SO", "TSSOP-14_4.4x5mm_P0.65mm"}},
      {"tssop20", {"Package_SO", "TSSOP-20_4.4x6.5mm_P0.65mm"}},
      {"to220_3", {"Package_TO_SOT_THT", "TO-220-3_Vertical"}},
      {"to247_3", {"Package_TO_SOT_THT", "TO-247-3_Vertical"}},
      {"to252_3", {"Package_TO_SOT_SMD", "TO-252-3_TabPin2"}},
      {"to263_3", {"Package_TO_SOT_SMD", "TO-263-3_TabPin2"}},
      {"qfn20_w4mm_h4mm_p0.5mm", {"Package_DFN_QFN", "QFN-20-1EP_4x4mm_P0.5mm"}},
      {"qfn20", {"Package_DFN_QFN", "QFN-20-1EP_4x4mm_P0.5mm"}},
      {"lga20", {"Package_DFN_QFN", "QFN-20-1EP_4x4mm_P0.5mm"}},
  };
  return table;
}

// Without a usable HOME this is /tmp/.cache/brixel/chip-glb, and prepare_cache_dir then checks
// .cache, brixel and chip-glb in turn.
std::string chip_glb_cache_dir() { return user_cache_dir() + "/chip-glb"; }

Result<std::string> chip_glb_for_refdes(FootprintScan& footprints, const std::string& project_dir,
                                        std::string_view refdes, const std::string& cache_dir) {
  auto footprint = footprint_for_refdes(footprints, project_dir, refdes);
  if (!footprint) return std::move(footprint).error();

  const auto& table = tscircuit_to_kicad();
  auto mapped = table.find(*footprint);
  if (mapped == table.end()) {
    return Error("no kicad mapping for footprint '" + *footprint + "' \u2014 add to TSCIRCUIT_TO_KICAD");
  }
  const auto& [library, kicad_footprint] = mapped->second;

  // Comes after both lookups, so an unknown chip or an unmapped footprint creates no folder.
  if (auto ok = prepare_cache_dir(cache_dir); !ok) return ok.error();
  // Made from table values, not from the request: "soic14" gives
  // "Package_SO__SOIC-14_3.9x8.7mm_P1.27mm.glb".
  const std::string path = cache_dir + "/" + library + "__" + kicad_footprint + ".glb";
  // Any failed read counts as a miss, not just a missing file, and leads to a new conversion.
  if (auto cached = read_cache_entry(path)) return cached;

  // The converter writes a private temporary file; only a complete one becomes the entry.
  const std::string temp = temp_path_beside(path);
  SpawnOptions options;
  options.argv = {"velk-step2glb", "from-library", library + "/" + kicad_footprint, "--out", temp};
  options.in = Stdio::Null;
  // The model arrives through the temporary file; of the captured streams only err is used, for
  // the failure text.
  options.out = Stdio::Pipe;
  options.err = Stdio::Pipe;
  auto run = run_capture(options);
  if (!run) return Error("step2glb spawn failed: " + run.error().one_line());
  if (!run->status.success()) {
    // A failed run may leave a partial file. The result is ignored because there may be none.
    unlink(temp.c_str());
    return Error("step2glb from-library " + library + "/" + kicad_footprint +
                 " failed: " + trim_unicode_space(utf8_lossy(run->err)));
  }
  // A successful exit alone does not prove there is output; a missing or empty file is turned into
  // an error here.
  if (auto committed = commit_cache_file(temp, path); !committed) return committed.error();
  return read_cache_entry(path);
}

}  // namespace brixel
