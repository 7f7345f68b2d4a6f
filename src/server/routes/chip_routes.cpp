// "/chip-footprint/<refdes>" and "/chip-glb/<refdes>.glb".
#include "server/routes/chip_routes.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "server/core/state.h"
#include "server/project/chip_footprints.h"
#include "server/project/chip_models.h"

namespace brixel {

namespace {
constexpr std::string_view kFootprintPrefix = "/chip-footprint/";
constexpr std::string_view kGlbPrefix = "/chip-glb/";
constexpr std::string_view kGlbSuffix = ".glb";
}  // namespace

Status serve_chip_footprint(ServerState& state, const Request& request, Reply& reply) {
  // The path must be at least as long as the prefix, because substr throws when it starts past the
  // end.
  const std::string_view refdes = request.path().substr(kFootprintPrefix.size());
  auto footprint = footprint_for_refdes(state.caches.footprint_scan, state.project_dir.string(), refdes);
  if (footprint) {
    send_json(reply, 200, {{"footprint", *footprint}});
  } else {
    send_json(reply, 404, {{"error", "unknown refdes"}});
  }
  return {};
}

Status serve_chip_glb(ServerState& state, const Request& request, Reply& reply) {
  std::string_view refdes = request.path();
  // The length test keeps the subtraction below from wrapping round; a shorter path is looked up
  // whole. "/chip-glb/U1.glb" has 16 characters, less 10 for the prefix and 4 for the suffix,
  // which leaves the 2 of "U1".
  if (refdes.size() >= kGlbPrefix.size() + kGlbSuffix.size()) {
    refdes = refdes.substr(kGlbPrefix.size(), refdes.size() - kGlbPrefix.size() - kGlbSuffix.size());
  }
  auto glb = chip_glb_for_refdes(state.caches.footprint_scan, state.project_dir.string(), refdes);
  if (glb) {
    send_body(reply, 200, std::move(glb).value(), "model/gltf-binary");
  } else {
    std::string message = glb.error().message;
    // Double quotes become single ones, so the message needs no escaped quotes inside its JSON
    // string.
    std::replace(message.begin(), message.end(), '"', '\'');
    send_json(reply, 404, {{"error", message}});
  }
  return {};
}

}  // namespace brixel
