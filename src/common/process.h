// Child processes: spawn with a chosen working folder, standard streams and
// session, wait, signal, and run-to-completion with captured output.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"

namespace brixel {

enum class Stdio { Inherit, Null, Pipe };

struct SpawnOptions {
  std::vector<std::string> argv;  // argv[0] is looked up on PATH when it has no "/"
  std::string cwd;                // empty: the current folder
  Stdio in = Stdio::Null;
  Stdio out = Stdio::Inherit;
  Stdio err = Stdio::Inherit;
  bool new_session = false;  // setsid() in the child: it leads its own process group
  // The child gets SIGKILL when the spawning thread ends, also when the whole
  // process is killed (PR_SET_PDEATHSIG): spawn from a thread that lives as
  // long as the child may.
  bool die_with_parent = false;
  std::vector<std::pair<std::string, std::string>> env;  // set on top of the inherited ones
};

struct Child {
  pid_t pid = -1;
  int stdin_fd = -1;  // the parent's ends of piped streams; -1 when not piped
  int stdout_fd = -1;
  int stderr_fd = -1;
};

struct ExitStatus {
  int raw = 0;  // as from waitpid
  bool success() const;
  std::optional<int> code() const;    // exit code when the child exited
  std::optional<int> signal() const;  // signal number when it was killed
};

// Fails with the system error of the fork or exec ("No such file or
// directory (os error 2)" for a missing program): exec failures are reported
// back to the parent, not as an exit status.
Result<Child> spawn_process(const SpawnOptions& options);
// Like spawn_process but the failure also leaves its errno in *errnum_out, for
// callers that build their own messages (bun_spawn_error).
Result<Child> spawn_process(const SpawnOptions& options, int* errnum_out);

// Waits for the child and reaps it, resuming after interruptions. The error
// holds the errno in `errnum` terms of os_error_text.
Result<ExitStatus> wait_child(pid_t pid);
// Like wait_child but the failure keeps the raw errno for callers that build
// their own messages.
Result<ExitStatus> wait_child(pid_t pid, int* errnum_out);

// Waits for the child to end without reaping it: the zombie keeps its PID,
// and so its process group's number, taken until wait_child reaps it, and
// a signal to that group meanwhile cannot reach a stranger. Resumes after
// interruptions; fails (ECHILD) when the child was reaped elsewhere.
Result<ExitStatus> wait_child_unreaped(pid_t pid);

// "exit status: 2", "signal: 9 (SIGKILL)", as a status is usually written.
std::string exit_status_text(const ExitStatus& status);

// Sends sig to the process group pgid; failures are ignored.
void signal_group(pid_t pgid, int sig);

// Sleeps the whole duration, resuming after interruptions.
void sleep_for(std::chrono::milliseconds duration);

struct Captured {
  ExitStatus status;
  std::string out;
  std::string err;
  bool timed_out = false;  // the child was killed at the time limit
};

// Runs to completion, collecting piped standard output and error (streams
// set to Pipe in `options`; stdin gets `input` when options.in is Pipe).
// With a time limit the child (its group, for a new session) gets SIGKILL
// when it runs out.
Result<Captured> run_capture(const SpawnOptions& options,
                             std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                             std::string_view input = {});

}  // namespace brixel
