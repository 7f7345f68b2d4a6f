// The board model: which GLB to serve (the build's, or one re-baked at the
// resolution the board's size calls for) and its modification stamp. "/glb"
// streams it, from the network thread when the model is ready and on a
// worker when it may have to be baked; "/glb/meta" tells the page when the
// build's GLB changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "server/core/state.h"  // ServerCaches
#include "server/routes/route.h"

namespace brixel {

// From the board of dist/lib/index/circuit.json (find_pcb_board): 1024 without a
// usable board, else 2048 below 100 mm, 4096 up to 200 mm, 8192 above.
uint32_t pick_texture_resolution(const std::string& project_dir);

// pick_texture_resolution, worked out again only when circuit.json's stamp
// changed since the last call with these caches.
uint32_t board_texture_resolution(ServerCaches& caches, const std::string& project_dir);

struct GlbFile {
  int fd = -1;  // open for reading; the caller closes it
  uint64_t size = 0;
};

// The GLB for the route: re-baked unless the resolution is 1024, falling back
// to the build's own GLB (with a line on standard error) when re-baking fails.
// Nothing when no GLB can be opened.
std::optional<GlbFile> open_board_glb(ServerCaches& caches, const std::string& project_dir,
                                      std::optional<uint32_t> texture_resolution);

// The GLB for the route when it is ready without any work: the resolution
// known for circuit.json's stamp, and the build's GLB or a cache entry to
// open. Nothing otherwise (open_board_glb then decides).
std::optional<GlbFile> open_ready_board_glb(ServerCaches& caches, const std::string& project_dir,
                                            std::optional<uint32_t> texture_resolution);

struct GlbStamp {
  uint64_t mtime_ms = 0;
  uint64_t size = 0;
};

// dist/lib/index/3d.glb's modification time and size; zeros when absent.
GlbStamp board_glb_stamp(const std::string& project_dir);

Status serve_glb(ServerState& state, const Request& request, Reply& reply);  // "/glb"
// "/glb" from the network thread: false when the model is not ready.
bool serve_ready_glb(ServerState& state, const Request& request, Reply& reply);
Status serve_glb_meta(ServerState& state, const Request& request, Reply& reply);  // "/glb/meta"

}  // namespace brixel
