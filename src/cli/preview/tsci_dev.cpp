#include "cli/preview/tsci_dev.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "cli/output/status_line.h"
#include "common/bun.h"
#include "common/embedded_assets.h"
#include "common/error.h"
#include "common/local_port.h"
#include "common/project_layout.h"
#include "server/server.h"

namespace brixel {
namespace {

constexpr std::string_view kGuardScript = "tsci-dev-guard.mjs";

// Rewritten only when it differs; the folder is private when it is under /tmp.
Result<std::string> install_guard_script() {
  const std::string path = tsci_dev_guard_path();
  const std::string_view wanted = embedded_text(kGuardScript).value_or("");
  if (wanted.empty()) return Error("the tsci dev guard script is not built in");
  if (auto ok = prepare_cache_dir(std::filesystem::path(path).parent_path().string()); !ok) return ok.error();
  if (auto current = read_cache_entry(path); current && *current == wanted) return path;
  if (auto ok = write_cache_entry(path, wanted); !ok) return ok.error().context("writing " + path);
  return path;
}

Status port_taken(uint16_t port) {
  print_error_string("port " + std::to_string(port) + " is in use by another program \xE2\x80\x94 pass --tsci-port");
  return Error("tsci port " + std::to_string(port) + " in use");
}

}  // namespace

// In the user's own cache folder, beside the re-bake cache.
std::string tsci_dev_guard_path() { return (std::filesystem::path(user_cache_dir()) / kGuardScript).string(); }

Status check_tsci_port_free(uint16_t port) {
  if (loopback_port_in_use(port)) return port_taken(port);
  return {};
}

Status check_tsci_dev_holds_port(pid_t child, uint16_t port) {
  // The child leads its own session; a launcher in front of bun may leave
  // the listening to a process of that session.
  if (!session_listens_on_loopback_port(child, port)) return port_taken(port);
  return {};
}

Result<Child> spawn_tsci_dev(const std::string& project_dir, uint16_t port, uint16_t preview_port,
                             std::string_view secret) {
  const std::string bun = locate_bun();
  const std::string tsci = project_tsci(project_dir);
  struct stat st;
  if (stat(tsci.c_str(), &st) != 0)
    return Error("tsci not found at " + tsci + "; run `bun install` in the project first");
  auto guard = install_guard_script();
  if (!guard) return guard.error().context("failed to place the tsci dev guard");
  SpawnOptions opts;
  opts.argv = {bun, "--preload", *guard, tsci, "dev", "-p", std::to_string(port)};
  opts.cwd = project_dir;
  opts.in = Stdio::Null;
  // Piped: the project's text (its file names among it) must not drive our
  // terminal. The server passes it on once the child is stored.
  opts.out = Stdio::Pipe;
  opts.err = Stdio::Pipe;
  opts.new_session = true;
  opts.die_with_parent = true;
  // The environment, not the command line, which every local user can read.
  opts.env = {{std::string(kTsciSecretEnv), std::string(secret)},
              {std::string(kPreviewPortEnv), std::to_string(preview_port)}};
  auto child = spawn_process(opts);
  if (!child) return Error("failed to spawn bun tsci dev: " + child.error().message);
  return child;
}

Status wait_tsci_dev_ready(ServerState& state) {
  using namespace std::chrono;
  const auto started = steady_clock::now();
  const std::string port = std::to_string(state.tsci_port);
  for (;;) {
    // A child being stopped is Ctrl-C's: the stop ends the process.
    const TsciDevLife life = tsci_dev_life(state);
    if (life.phase == TsciDevLife::Phase::kExited)
      return Error("tsci dev " + tsci_dev_life_text(life) + " before it answered on port " + port);
    if (steady_clock::now() - started >= seconds(30))
      return Error("tsci dev did not become ready on port " + port + " within 30s");
    if (probe_tsci_dev(state, milliseconds(500))) return {};
    sleep_for(milliseconds(500));
  }
}

Status install_ctrl_c_handler(std::function<void()> on_sigint) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  if (int rc = pthread_sigmask(SIG_BLOCK, &set, nullptr); rc != 0) return os_error(rc);
  try {
    std::thread waiter([set, handler = std::move(on_sigint)] {
      for (;;) {
        int sig = 0;
        while (sigwait(&set, &sig) != 0 || sig != SIGINT) {
        }
        // SIGINT stays blocked and nobody waits for it while the handler
        // works: later ones have no effect. A handler that throws is
        // reported, the server keeps serving and the next Ctrl-C tries again.
        try {
          handler();
        } catch (...) {
          report_error_line("ctrl-c error", caught_error());
        }
      }
    });
    pthread_setname_np(waiter.native_handle(), "ctrl-c");
    waiter.detach();
  } catch (const std::system_error& e) {
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return Error(e.what());
  }
  return {};
}

}  // namespace brixel
