// Test-only server: serves a project folder on the given ports without
// starting tsci dev, so the routes can be tested before and apart from
// `brixel start`. Not part of the product.
//
//   brixel_test_server <project-dir> <port> <tsci-port>
//                      [--texture-resolution N] [--child <program> <args>...]
//
// --child spawns the program in a session of its own and stores it as the
// tsci dev child, as start does, so /shutdown has something to stop.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/process.h"
#include "server/server.h"

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <project-dir> <port> <tsci-port> [--texture-resolution N] [--child <program> <args>...]\n", argv[0]);
    return 2;
  }
  std::error_code err;
  brixel::ServerConfig config;
  config.project_dir = std::filesystem::canonical(argv[1], err);
  if (err) {
    std::fprintf(stderr, "%s: %s\n", argv[1], err.message().c_str());
    return 1;
  }
  config.port = static_cast<uint16_t>(std::stoul(argv[2]));
  config.tsci_port = static_cast<uint16_t>(std::stoul(argv[3]));
  brixel::SpawnOptions child;
  for (int i = 4; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--texture-resolution" && i + 1 < argc) {
      config.texture_resolution = static_cast<uint32_t>(std::stoul(argv[++i]));
    } else if (arg == "--child") {
      child.argv.assign(argv + i + 1, argv + argc);
      break;
    }
  }
  auto state = brixel::build_server_state(config);
  if (!child.argv.empty()) {
    child.new_session = true;
    auto spawned = brixel::spawn_process(child);
    if (!spawned) {
      std::fprintf(stderr, "spawning the child failed: %s\n", spawned.error().one_line().c_str());
      return 1;
    }
    std::fprintf(stderr, "test server child %d\n", static_cast<int>(spawned->pid));
    brixel::store_tsci_dev_child(*state, *spawned);
  }
  auto served = brixel::run_server(state);
  if (!served) {
    std::fprintf(stderr, "Error: %s\n", served.error().one_line().c_str());
    return 1;
  }
  return 0;
}
