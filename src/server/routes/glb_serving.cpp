/*
 * Chooses, opens and streams the board model, and reports the stamps by which a page notices a new
 * build. A request can first try the ready path, which only looks up known results and opens
 * existing files; when that declines, the full path may parse circuit.json and bake. Both share
 * the resolution and rebake caches in ServerCaches, and both end in send_glb, which hands the open
 * descriptor to the reply.
 */
#include "server/routes/glb_serving.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>

#include "common/element_filter.h"
#include "common/file_read.h"
#include "common/pcb_board.h"
#include "common/project_layout.h"
#include "server/core/state.h"
#include "server/http/content_policy.h"
#include "server/project/cache_files.h"
#include "server/project/files.h"
#include "server/project/glb_rebake.h"

namespace brixel {

namespace {

// A missing or non-numeric side counts as 0, so a board with one usable side is sized by that side
// alone.
double number_or_zero(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return (it != object.end() && it->is_number()) ? it->get<double>() : 0.0;
}

// A size that is not positive becomes 0, so the cast to unsigned cannot turn a negative one into a
// huge length.
GlbFile glb_file(int fd, const struct stat& st) { return {fd, st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0}; }

GlbFile glb_file(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return {fd, 0};
  return glb_file(fd, st);
}

// Streamed from the file, so of any size; the open's own status gives the size.
std::optional<GlbFile> open_build_glb(const std::string& project_dir) {
  struct stat st {};
  auto fd = open_regular_file(build_file(project_dir, kBoardGlb), st, std::numeric_limits<uint64_t>::max());
  if (!fd) return std::nullopt;
  return glb_file(*fd, st);
}

// The body stays empty because the bytes come from the file. The descriptor goes to the reply
// here, so callers must not close it afterwards.
void send_glb(Reply& reply, const GlbFile& glb) {
  send_body(reply, 200, "", "model/gltf-binary");
  // A browser may keep the model but has to ask again before it reuses it, since a rebuild changes
  // the content under the same address.
  reply.add_header("Cache-Control", "no-cache");
  add_project_file_headers(reply);
  reply.file = owned_file_body(glb.fd, glb.size);
}

// Only what picks the board and gives its size is built: the rest of
// circuit.json, whatever it holds, is skipped as it is read.
const ElementFilter& board_size_filter() {
  static const ElementFilter filter{
      [](std::string_view key) {
        // Keys refused here never reach the parsed board, so a member that pick_texture_resolution
        // reads must be accepted by this test.
        return key == "type" ||
               std::find(kPcbBoardMembers.begin(), kPcbBoardMembers.end(), key) != kPcbBoardMembers.end();
      },
      is_pcb_board,
      100000,
      "too many boards",
  };
  return filter;
}

}  // namespace

uint32_t pick_texture_resolution(const std::string& project_dir) {
  auto text = read_text_file(build_file(std::filesystem::path(project_dir), kCircuitJson));
  if (!text) return 1024;
  auto boards = parse_filtered_array(*text, board_size_filter());
  if (!boards) return 1024;
  const nlohmann::json* board = find_pcb_board(*boards);
  if (!board) return 1024;
  // The longer side decides: a board of 80 by 120 gives 120 and so 4096. Exactly 100 also gives
  // 4096, and exactly 200 still does.
  const double m = std::max(number_or_zero(*board, "width"), number_or_zero(*board, "height"));
  // Written as a negation so that NaN is caught along with zero and negative sizes.
  if (!(m > 0)) return 1024;
  if (m < 100.0) return 2048;
  if (m <= 200.0) return 4096;
  return 8192;
}

uint32_t board_texture_resolution(ServerCaches& caches, const std::string& project_dir) {
  const std::string circuit_path = board_circuit_path(project_dir);
  // The stamp is taken before the file is read and compared again afterwards. If the file changed
  // in between, the result is returned but not stored, as it might belong to either content.
  // Without a stamp nothing is looked up or stored.
  const auto before = file_stamp(circuit_path);
  if (before) {
    if (auto resolution = caches.texture_resolutions.find(circuit_path, *before)) return *resolution;
  }
  const uint32_t resolution = pick_texture_resolution(project_dir);
  if (before && file_stamp(circuit_path) == before) caches.texture_resolutions.store(circuit_path, *before, resolution);
  return resolution;
}

std::optional<GlbFile> open_board_glb(ServerCaches& caches, const std::string& project_dir,
                                      std::optional<uint32_t> texture_resolution) {
  const uint32_t resolution = texture_resolution ? *texture_resolution : board_texture_resolution(caches, project_dir);
  int fd = -1;
  // 1024 stands for the build's own model, so that resolution skips baking altogether.
  bool use_build = resolution == 1024;
  if (!use_build) {
    auto rebaked = rebake_glb(caches.rebakes, project_dir, resolution);
    if (rebaked) {
      fd = open_cache_entry(*rebaked);
    } else {
      std::fprintf(stderr, "brixel: rebake failed (%s) \u2014 falling back to tscircuit's 1024 GLB\n",
                   rebaked.error().one_line().c_str());
    }
    // Covers a failed bake as well as a baked entry that could not be opened; both fall back to
    // the build's model.
    use_build = fd < 0;
  }
  if (use_build) return open_build_glb(project_dir);
  return glb_file(fd);
}

std::optional<GlbFile> open_ready_board_glb(ServerCaches& caches, const std::string& project_dir,
                                            std::optional<uint32_t> texture_resolution) {
  // An empty optional compares unequal to 1024, so a request without a fixed resolution goes on to
  // the cache lookup.
  if (texture_resolution == 1024u) return open_build_glb(project_dir);
  // One look at circuit.json's stamp serves both the resolution and the entry's name.
  const std::string circuit_path = board_circuit_path(project_dir);
  const auto circuit = file_stamp(circuit_path);
  if (!circuit) return std::nullopt;
  const auto resolution =
      texture_resolution ? texture_resolution : caches.texture_resolutions.find(circuit_path, *circuit);
  if (!resolution) return std::nullopt;
  if (*resolution == 1024) return open_build_glb(project_dir);
  GlbFile glb;
  // Fills in glb.size through the reference. A negative descriptor means there is no entry ready
  // for this resolution and stamp.
  glb.fd = open_ready_rebake(caches.rebakes, project_dir, *resolution, *circuit, glb.size);
  if (glb.fd < 0) return std::nullopt;
  return glb;
}

GlbStamp board_glb_stamp(const std::string& project_dir) {
  const auto glb = build_file(std::filesystem::path(project_dir), kBoardGlb);
  struct stat st;
  if (stat(glb.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};  // what "/glb" would not serve
  GlbStamp stamp;
  stamp.size = static_cast<uint64_t>(st.st_size);
  // When the time cannot be had as a span since 1970, mtime_ms stays 0 while the size is still
  // reported.
  if (auto modified = file_modified(glb)) {
    if (auto since = unix_duration(*modified)) stamp.mtime_ms = since->millis();
  }
  return stamp;
}

Status serve_glb(ServerState& state, const Request&, Reply& reply) {
  auto glb = open_board_glb(state.caches, state.project_dir.string(), state.texture_resolution);
  if (!glb) {
    send_text(reply, 404, "GLB not built yet");
    return {};
  }
  send_glb(reply, *glb);
  return {};
}

bool serve_ready_glb(ServerState& state, const Request&, Reply& reply) {
  auto glb = open_ready_board_glb(state.caches, state.project_dir.string(), state.texture_resolution);
  // The reply is untouched at this point, so serve_glb can still fill it from the start.
  if (!glb) return false;
  send_glb(reply, *glb);
  return true;
}

// circuit.json's modification time (0 when it is no regular file): a build
// that wrote no new model (SVGs only) changes the board all the same.
static uint64_t circuit_mtime_ms(const std::string& project_dir) {
  const std::filesystem::path circuit = board_circuit_path(project_dir);
  struct stat st;
  if (stat(circuit.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  const auto modified = file_modified(circuit);
  const auto since = modified ? unix_duration(*modified) : std::nullopt;
  return since ? since->millis() : 0;
}

Status serve_glb_meta(ServerState& state, const Request&, Reply& reply) {
  const GlbStamp stamp = board_glb_stamp(state.project_dir.string());
  send_json(reply, 200,
            {{"circuit_mtime", circuit_mtime_ms(state.project_dir.string())},
             {"mtime", stamp.mtime_ms},
             {"size", stamp.size}});
  return {};
}

}  // namespace brixel
