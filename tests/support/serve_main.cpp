// Test-only server: serves a project folder on the given ports without
// starting tsci dev, so the routes can be tested before and apart from
// `brixel start`. Not part of the product.
//
//   brixel_test_server <project-dir> <port> <tsci-port>
//                      [--texture-resolution N] [--no-socket-diagnostics]
//                      [--child <program> <args>...]
//
// --no-socket-diagnostics serves as where the kernel cannot tell a
// connection's user: every connection without the token is a stranger's,
// and the ticket's owner lookup reads the connection tables.
//
// --child spawns the program in a session of its own and stores it as the
// tsci dev child, as start does, so /shutdown has something to stop. Like
// start, it makes an access token and writes the port's token file (under
// XDG_RUNTIME_DIR, which the tests point at a folder of their own), so the
// clients find it; the line "test server token <hex>" names it too.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/access_token.h"
#include "common/process.h"
#include "server/server.h"

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: %s <project-dir> <port> <tsci-port> [--texture-resolution N] [--no-socket-diagnostics] "
                 "[--child <program> <args>...]\n",
                 argv[0]);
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
  brixel::ClientUserCallback client_user = brixel::diagnosed_client_owner;
  for (int i = 4; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--texture-resolution" && i + 1 < argc) {
      config.texture_resolution = static_cast<uint32_t>(std::stoul(argv[++i]));
    } else if (arg == "--no-socket-diagnostics") {
      client_user = [](const brixel::TcpEnd&, const brixel::TcpEnd&) { return brixel::OwnerLookup{}; };
    } else if (arg == "--child") {
      child.argv.assign(argv + i + 1, argv + argc);
      break;
    }
  }
  // The port first, so a run on a taken port leaves the other server's token alone.
  auto listener = brixel::bind_server_port(config.port);
  if (!listener) {
    std::fprintf(stderr, "Error: %s\n", listener.error().one_line().c_str());
    return 1;
  }
  auto token = brixel::make_access_token();
  if (!token) {
    std::fprintf(stderr, "%s\n", token.error().one_line().c_str());
    return 1;
  }
  if (auto written = brixel::write_access_token(config.port, *token); !written) {
    std::fprintf(stderr, "%s\n", written.error().one_line().c_str());
    return 1;
  }
  config.access_token = *token;
  auto tsci_secret = brixel::make_access_token();
  if (!tsci_secret) {
    std::fprintf(stderr, "%s\n", tsci_secret.error().one_line().c_str());
    return 1;
  }
  config.tsci_secret = *tsci_secret;
  std::fprintf(stderr, "test server token %s\n", token->c_str());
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
  auto served = brixel::run_server(state, std::move(*listener), std::move(client_user));
  if (!served) {
    std::fprintf(stderr, "Error: %s\n", served.error().one_line().c_str());
    return 1;
  }
  return 0;
}
