// What a preview server is built from: the project, its ports, and the
// secrets its routes and its tsci dev want.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/server_port.h"

namespace brixel {

struct ServerConfig {
  std::filesystem::path project_dir;  // absolute and canonical
  uint16_t port = kDefaultServerPort;
  uint16_t tsci_port = 3040;
  std::optional<uint32_t> texture_resolution;
  // The access token every data route wants; start makes it and keeps it
  // in the token file (common/access_token.h), which /shutdown removes.
  std::string access_token;
  // Run after each successful rebuild of the page's re-run button, on the
  // build's thread (start hands in the walkthrough freshness check).
  std::function<void(const std::filesystem::path&)> after_rebuild;
  // The secret every request to tsci dev carries (server/tsci/tsci_secret.h);
  // start makes it like the token and hands it to tsci dev.
  std::string tsci_secret;
};

}  // namespace brixel
