/*
 * Finds the board model of a project and hands out an open descriptor with its size, or only a
 * size and modification time. The texture resolution comes from the caller or from the board's
 * dimensions in circuit.json. At 1024 the build's own GLB is opened; any other value asks for a
 * rebaked copy and falls back to the build's GLB. The stamp describes the build's GLB whichever
 * copy is served.
 */
#include "server/glb_serving.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "common/utf8.h"
#include "server/cache_files.h"
#include "server/glb_rebake.h"

namespace brixel {

namespace {

double number_or_zero(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return (it != object.end() && it->is_number()) ? it->get<double>() : 0.0;
}

}  // namespace

uint32_t pick_texture_resolution(const std::string& project_dir) {
  std::ifstream in(project_dir + "/dist/lib/index/circuit.json", std::ios::binary);
  if (!in) return 1024;
  std::ostringstream buf;
  buf << in.rdbuf();
  const std::string text = std::move(buf).str();
  if (!is_valid_utf8(text)) return 1024;
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) return 1024;
  for (const auto& element : doc) {
    if (!element.is_object()) continue;
    auto type = element.find("type");
    if (type == element.end() || !type->is_string() || *type != "pcb_board") continue;
    // The first board element decides, by its longer side; a side that is missing or not a number
    // counts as 0. A board of 80 by 120 gives 120 and so 4096, as do exactly 100 and 200.
    const double m = std::max(number_or_zero(element, "width"), number_or_zero(element, "height"));
    if (!(m > 0)) return 1024;
    if (m < 100.0) return 2048;
    if (m <= 200.0) return 4096;
    return 8192;
  }
  return 1024;
}

std::optional<GlbFile> open_board_glb(const std::string& project_dir,
                                      std::optional<uint32_t> texture_resolution) {
  const uint32_t resolution = texture_resolution ? *texture_resolution : pick_texture_resolution(project_dir);
  int fd = -1;
  bool use_build = resolution == 1024;
  if (!use_build) {
    auto rebaked = rebake_glb(project_dir, resolution);
    if (rebaked) {
      fd = open_cache_entry(*rebaked);
    } else {
      std::fprintf(stderr, "brixel: rebake failed (%s) \u2014 falling back to tscircuit's 1024 GLB\n",
                   rebaked.error().one_line().c_str());
    }
    // A rebaked copy that cannot be opened also leaves fd negative and takes the build's GLB.
    use_build = fd < 0;
  }
  if (use_build) fd = open((project_dir + "/dist/lib/index/3d.glb").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st;
  // The caller now owns the descriptor and must close it.
  GlbFile file{fd, 0};
  if (fstat(fd, &st) == 0 && st.st_size > 0) file.size = static_cast<uint64_t>(st.st_size);
  return file;
}

GlbStamp board_glb_stamp(const std::string& project_dir) {
  struct stat st;
  if (stat((project_dir + "/dist/lib/index/3d.glb").c_str(), &st) != 0) return {};
  GlbStamp stamp;
  stamp.size = static_cast<uint64_t>(st.st_size);
  // A time before 1970 would wrap in the unsigned cast, so it stays at the default.
  if (st.st_mtim.tv_sec >= 0) {
    stamp.mtime_ms = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000 +
                     static_cast<uint64_t>(st.st_mtim.tv_nsec) / 1000000;
  }
  return stamp;
}

}  // namespace brixel

