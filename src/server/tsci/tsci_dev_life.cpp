#include "server/tsci/tsci_dev_life.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/error.h"
#include "common/output_relay.h"
#include "common/process.h"

namespace brixel {
namespace {

using Phase = TsciDevLife::Phase;

// Runs on the watcher's thread until the child ends, which it may never do
// before the process does.
void watch_tsci_dev_child(const std::shared_ptr<ServerState>& state, pid_t pid) {
  auto ended = wait_child_unreaped(pid);
  std::optional<ExitStatus> status;
  if (ended) status = *ended;
  TsciDevLife life;
  bool ours = false;
  {
    std::lock_guard lock(state->tsci_dev_life.mutex);
    ours = record_tsci_dev_end(state->tsci_dev_life.value, pid, status);
    life = state->tsci_dev_life.value;
  }
  if (!ours) return;
  // Its last words come before ours.
  finish_tsci_dev_output(*state, std::chrono::seconds(1));
  const std::string line = tsci_dev_end_line(life, state->tsci_port);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// The watcher never takes SIGINT: that stays with the main thread's default
// action until the Ctrl-C waiter owns it.
void start_watcher(ServerState& state, pid_t pid) {
  std::shared_ptr<ServerState> held = state.shared_from_this();
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  try {
    std::thread([held, pid] { watch_tsci_dev_child(held, pid); }).detach();
  } catch (const std::system_error& e) {
    // Without the watcher only the per-connection owner check guards the port.
    report_error_line("tsci dev watch error", Error(e.what()));
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

std::string tsci_dev_life_text(const TsciDevLife& life) {
  switch (life.phase) {
    case Phase::kNone:
      return "has not been started";
    case Phase::kRunning:
      return "is running";
    case Phase::kStopping:
      return "is being stopped";
    case Phase::kExited:
      break;
  }
  return life.status ? "exited (" + exit_status_text(*life.status) + ")" : "has exited";
}

bool tsci_dev_down(const TsciDevLife& life) { return life.phase == Phase::kStopping || life.phase == Phase::kExited; }

TsciDevLife tsci_dev_life(ServerState& state) {
  std::lock_guard lock(state.tsci_dev_life.mutex);
  return state.tsci_dev_life.value;
}

bool record_tsci_dev_end(TsciDevLife& life, pid_t pid, std::optional<ExitStatus> status) {
  if (life.phase != Phase::kRunning || life.pid != pid) return false;
  life.phase = Phase::kExited;
  life.status = status;
  return true;
}

std::string tsci_dev_end_line(const TsciDevLife& life, uint16_t tsci_port) {
  return "brixel: tsci dev " + tsci_dev_life_text(life) + "; nothing more goes to port " + std::to_string(tsci_port) +
         ": RunFrame and rerun are off until the next `brixel start`\n";
}

void store_tsci_dev_child(ServerState& state, Child child) {
  // Piped output is passed on from here, shown as the project's text is.
  if (child.stdout_fd >= 0 || child.stderr_fd >= 0) {
    auto relay = OutputRelay::start(child.stdout_fd, child.stderr_fd, "tsci dev");
    if (relay) {
      std::lock_guard lock(state.tsci_dev_output.mutex);
      state.tsci_dev_output.value = std::move(*relay);
    } else {
      // The pipes are closed: the child ends at its next line, and the
      // watcher says so, rather than blocking on a pipe no one reads.
      report_error_line("tsci dev output copy error", relay.error());
    }
    child.stdout_fd = -1;
    child.stderr_fd = -1;
  }
  {
    std::lock_guard lock(state.tsci_dev_life.mutex);
    state.tsci_dev_life.value = TsciDevLife{Phase::kRunning, child.pid, std::nullopt};
  }
  {
    std::lock_guard<std::mutex> lock(state.tsci_dev_child.mutex);
    state.tsci_dev_child.value = child;
  }
  start_watcher(state, child.pid);
}

void stop_tsci_dev_child(ServerState& state) {
  // First, and under its own lock: from here on nothing goes to the port.
  {
    std::lock_guard lock(state.tsci_dev_life.mutex);
    if (state.tsci_dev_life.value.phase == Phase::kRunning) state.tsci_dev_life.value.phase = Phase::kStopping;
  }
  std::lock_guard<std::mutex> lock(state.tsci_dev_child.mutex);
  std::optional<Child> child = std::move(state.tsci_dev_child.value);
  state.tsci_dev_child.value.reset();
  if (!child) return;
  // The watcher left the child unreaped: its group's number is still its
  // own, so these signals reach only what is left of that group.
  signal_group(child->pid, SIGTERM);
  sleep_for(std::chrono::milliseconds(400));
  signal_group(child->pid, SIGKILL);
  (void)wait_child(child->pid);
  for (int fd : {child->stdin_fd, child->stdout_fd, child->stderr_fd}) {
    if (fd >= 0) close(fd);
  }
  finish_tsci_dev_output(state, std::chrono::milliseconds(500));
}

void finish_tsci_dev_output(ServerState& state, std::chrono::milliseconds limit) {
  std::shared_ptr<OutputRelay> relay;
  {
    std::lock_guard lock(state.tsci_dev_output.mutex);
    relay = state.tsci_dev_output.value;
  }
  if (relay) relay->wait_written(limit);
}

}  // namespace brixel
