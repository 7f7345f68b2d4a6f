/*
 * Starts the tsci dev child, waits until it answers HTTP, and routes Ctrl-C to a callback. The
 * three functions share no state: the caller owns the returned Child and passes the same port to
 * the spawn and to the wait.
 */
#include "cli/tsci_dev.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "common/bun.h"
#include "common/http_client.h"

namespace brixel {

Result<Child> spawn_tsci_dev(const std::string& project_dir, uint16_t port) {
  const std::string bun = locate_bun();
  const std::string tsci = project_dir + "/node_modules/.bin/tsci";
  struct stat st;
  if (stat(tsci.c_str(), &st) != 0)
    return Error("tsci not found at " + tsci + "; run `bun install` in the project first");
  SpawnOptions opts;
  opts.argv = {bun, tsci, "dev", "-p", std::to_string(port)};
  opts.cwd = project_dir;
  opts.in = Stdio::Null;
  opts.out = Stdio::Inherit;
  opts.err = Stdio::Inherit;
  opts.new_session = true;
  auto child = spawn_process(opts);
  if (!child) return Error("failed to spawn bun tsci dev: " + child.error().message);
  return child;
}

Status wait_tsci_dev_ready(uint16_t port) {
  using namespace std::chrono;
  const auto started = steady_clock::now();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  for (;;) {
    // Tested before each try, so a try begun just under 30 s can still succeed slightly later.
    if (steady_clock::now() - started >= seconds(30))
      return Error("tsci dev did not become ready on port " + std::to_string(port) + " within 30s");
    if (http_get(url, milliseconds(500)).ok()) return {};
    sleep_for(milliseconds(500));
  }
}

Status install_ctrl_c_handler(std::function<void()> on_sigint) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  // Blocking comes before the thread starts, so the waiter inherits the mask and a SIGINT arriving
  // in between stays pending for sigwait instead of ending the process.
  if (int rc = pthread_sigmask(SIG_BLOCK, &set, nullptr); rc != 0) return os_error(rc);
  try {
    std::thread waiter([set, handler = std::move(on_sigint)] {
      int sig = 0;
      while (sigwait(&set, &sig) != 0 || sig != SIGINT) {
      }
      // SIGINT stays blocked and nobody waits for it any more: later ones
      // while the handler works have no effect.
      handler();
    });
    pthread_setname_np(waiter.native_handle(), "ctrl-c");
    waiter.detach();
  } catch (const std::system_error& e) {
    // With no waiter thread a blocked SIGINT would leave Ctrl-C dead, so it is unblocked before
    // the error is returned.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return Error(e.what());
  }
  return {};
}

}  // namespace brixel
