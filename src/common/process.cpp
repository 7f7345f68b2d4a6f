/*
 * Starts programs with fork and exec, waits for them and collects their output. spawn_process
 * prepares arguments, environment and pipes before the fork, then reads a close-on-exec report
 * pipe: end of file means no step reported a failure, an int is the errno of the one that did.
 * Whoever gets a Child must reap it and close its pipes; run_capture does both itself once its
 * poll loop ends.
 */
#include "common/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace brixel {

bool ExitStatus::success() const { return WIFEXITED(raw) && WEXITSTATUS(raw) == 0; }

std::optional<int> ExitStatus::code() const {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  return std::nullopt;
}

std::optional<int> ExitStatus::signal() const {
  if (WIFSIGNALED(raw)) return WTERMSIG(raw);
  return std::nullopt;
}

namespace {

// Leaves -1 behind, so closing the same variable again does nothing instead of hitting a number
// that has been reused since.
void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

struct Pipe {
  int fd[2] = {-1, -1};
  bool open() { return pipe2(fd, O_CLOEXEC) == 0; }
  void close_both() {
    close_fd(fd[0]);
    close_fd(fd[1]);
  }
};

// Everything the child needs, built before fork: after fork in a threaded
// process only async-signal-safe calls are allowed.
struct ExecPlan {
  std::vector<std::string> env_storage;
  // Points into the strings of the caller's SpawnOptions, which must outlive the plan; envp points
  // into env_storage in the same way.
  std::vector<char*> argv;
  std::vector<char*> envp;
};

ExecPlan make_plan(const SpawnOptions& options) {
  ExecPlan plan;
  for (const auto& a : options.argv) plan.argv.push_back(const_cast<char*>(a.c_str()));
  plan.argv.push_back(nullptr);
  // Without overrides envp stays empty, which tells the child to use execvp and the inherited
  // environment.
  if (!options.env.empty()) {
    for (char** e = environ; *e; ++e) {
      std::string_view entry(*e);
      bool replaced = false;
      for (const auto& [k, v] : options.env) {
        // The "=" must follow the key directly: an override of PATH replaces "PATH=/bin" but keeps
        // "PATHS=/bin".
        if (entry.size() > k.size() && entry.substr(0, k.size()) == k && entry[k.size()] == '=') {
          replaced = true;
          break;
        }
      }
      if (!replaced) plan.env_storage.emplace_back(entry);
    }
    for (const auto& [k, v] : options.env) plan.env_storage.push_back(k + "=" + v);
    // Pointers are taken only once env_storage is complete, since growing it can move the strings.
    for (auto& s : plan.env_storage) plan.envp.push_back(s.data());
    plan.envp.push_back(nullptr);
  }
  return plan;
}

[[noreturn]] void child_fail(int report_fd) {
  // Saved first, because write may change errno. An int is far below PIPE_BUF, so the parent gets
  // it whole.
  int err = errno;
  (void)!write(report_fd, &err, sizeof err);
  _exit(127);
}

int open_null() { return open("/dev/null", O_RDWR | O_CLOEXEC); }

// Runs in the child: every descriptor above the standard three closes at
// exec, so the program gets none that a library of ours opened without
// O_CLOEXEC (connections above all). Marked, not closed: the exec-failure
// pipe must stay open until the exec.
void close_unplanned_at_exec() {
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // Kernels before close_range's flag: each descriptor /proc lists, read
  // without the allocating directory calls.
  const int dir = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  alignas(dirent64) char buf[4096];
  for (ssize_t n; (n = getdents64(dir, buf, sizeof buf)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buf + at);
      // Records vary in length, so d_reclen gives the step to the next one.
      at += entry->d_reclen;
      int fd = 0;
      const char* c = entry->d_name;
      for (; *c >= '0' && *c <= '9'; ++c) fd = fd * 10 + (*c - '0');
      // Only names made up of digits count, which passes over "." and "..".
      if (*c == '\0' && c != entry->d_name && fd > 2 && fd != dir) (void)fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  close(dir);
}

}  // namespace

Result<Child> spawn_process(const SpawnOptions& options) { return spawn_process(options, nullptr); }

Result<Child> spawn_process(const SpawnOptions& options, int* errnum_out) {
  int ignored = 0;
  int& errnum = errnum_out ? *errnum_out : ignored;
  errnum = EINVAL;
  if (options.argv.empty()) return Error(os_error_text(EINVAL));
  ExecPlan plan = make_plan(options);

  Pipe report, in, out, err;
  if (!report.open()) return os_error(errnum = errno);
  // Pipes not opened yet hold -1 at both ends, so closing all four is right at every point of
  // failure before the fork.
  auto fail = [&](int e) {
    errnum = e;
    report.close_both();
    in.close_both();
    out.close_both();
    err.close_both();
    return Result<Child>(os_error(e));
  };
  if (options.in == Stdio::Pipe && !in.open()) return fail(errno);
  if (options.out == Stdio::Pipe && !out.open()) return fail(errno);
  if (options.err == Stdio::Pipe && !err.open()) return fail(errno);
  int null_fd = -1;
  if (options.in == Stdio::Null || options.out == Stdio::Null || options.err == Stdio::Null) {
    null_fd = open_null();
    if (null_fd < 0) return fail(errno);
  }
  const char* cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();
  // Read before the fork, since getpid in the child would give the child's own number.
  const pid_t parent = getpid();

  pid_t pid = fork();
  if (pid < 0) {
    int e = errno;
    if (null_fd >= 0) close(null_fd);
    return fail(e);
  }
  if (pid == 0) {
    if (options.die_with_parent) {
      // Linux sends this signal when the thread that forked ends, so that thread must live as long
      // as the child should.
      if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) child_fail(report.fd[1]);
      // The parent may have ended before the signal was armed.
      if (getppid() != parent) _exit(127);
    }
    // The child leads a new process group numbered by its own pid, which is what lets
    // signal_group(pid) reach the processes it starts in that group.
    if (options.new_session) (void)setsid();
    // The parent ignores SIGPIPE; children get the default back.
    signal(SIGPIPE, SIG_DFL);
    // A thread that blocks signals (the Ctrl-C waiter's SIGINT) must not
    // hand that mask on to programs it starts.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    auto wire = [&](Stdio mode, int target, int pipe_end) {
      // A mode other than Pipe or Null gives -1, and the child keeps the parent's descriptor.
      int src = mode == Stdio::Pipe ? pipe_end : mode == Stdio::Null ? null_fd : -1;
      if (src >= 0 && dup2(src, target) < 0) child_fail(report.fd[1]);
    };
    wire(options.in, 0, in.fd[0]);
    wire(options.out, 1, out.fd[1]);
    wire(options.err, 2, err.fd[1]);
    close_unplanned_at_exec();
    // Done before the exec, so a relative program path is resolved from cwd and not from the
    // parent's folder.
    if (cwd && chdir(cwd) != 0) child_fail(report.fd[1]);
    if (plan.envp.empty())
      execvp(plan.argv[0], plan.argv.data());
    else
      execvpe(plan.argv[0], plan.argv.data(), plan.envp.data());
    child_fail(report.fd[1]);
  }

  if (null_fd >= 0) close(null_fd);
  // The parent's copy of the write end must be closed before the read below, which would otherwise
  // wait forever after a successful exec.
  close_fd(report.fd[1]);
  close_fd(in.fd[0]);
  close_fd(out.fd[1]);
  close_fd(err.fd[1]);
  int child_errno = 0;
  ssize_t n;
  do {
    n = read(report.fd[0], &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  close_fd(report.fd[0]);
  // The child reported a failure and is on its way to _exit, so it is reaped here and the caller
  // gets no pid to wait for.
  if (n == static_cast<ssize_t>(sizeof child_errno)) {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    close_fd(in.fd[1]);
    close_fd(out.fd[0]);
    close_fd(err.fd[0]);
    errnum = child_errno;
    return os_error(child_errno);
  }
  errnum = 0;
  // The descriptors now belong to the caller; a stream that was not piped is -1.
  return Child{pid, in.fd[1], out.fd[0], err.fd[0]};
}

Result<ExitStatus> wait_child(pid_t pid, int* errnum_out) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno == EINTR) continue;
    if (errnum_out) *errnum_out = errno;
    return os_error(errno);
  }
  return ExitStatus{status};
}

Result<ExitStatus> wait_child(pid_t pid) { return wait_child(pid, nullptr); }

Result<ExitStatus> wait_child_unreaped(pid_t pid) {
  siginfo_t info{};
  // WNOWAIT leaves the ended child unreaped, so its pid cannot go to another process until a later
  // wait_child collects it.
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return os_error(errno);
  }
  // The same word waitpid gives when it reaps the child.
  switch (info.si_code) {
    case CLD_EXITED:
      // The exit code sits in the second byte: code 3 gives 768. A signal sits in the low seven
      // bits with 0x80 for a core dump, so signal 11 with a dump gives 139.
      return ExitStatus{(info.si_status & 0xff) << 8};
    case CLD_DUMPED:
      return ExitStatus{info.si_status | 0x80};
    default:
      return ExitStatus{info.si_status & 0x7f};
  }
}

std::string exit_status_text(const ExitStatus& status) {
  if (auto code = status.code()) return "exit status: " + std::to_string(*code);
  if (auto sig = status.signal()) {
    std::string text = "signal: " + std::to_string(*sig);
    // The abbreviation comes without "SIG" and is null for a signal that has none; signal 9 reads
    // "signal: 9 (SIGKILL)".
    if (const char* name = sigabbrev_np(*sig)) text += std::string(" (SIG") + name + ")";
    if (WCOREDUMP(status.raw)) text += " (core dumped)";
    return text;
  }
  return "unknown wait status: " + std::to_string(status.raw);
}

void signal_group(pid_t pgid, int sig) {
  // With 0, kill would signal the caller's own group, and a negative pgid would become the pid of
  // a single process.
  if (pgid > 0) (void)kill(-pgid, sig);
}

void sleep_for(std::chrono::milliseconds duration) {
  // nanosleep wants less than a second in the second field: 1500 ms becomes 1 s and 500000000 ns.
  // After a signal the sleep goes on with what was left.
  timespec req{static_cast<time_t>(duration.count() / 1000), static_cast<long>((duration.count() % 1000) * 1000000)};
  timespec rem{};
  while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

Result<Captured> run_capture(const SpawnOptions& options, std::optional<std::chrono::milliseconds> timeout,
                             std::string_view input) {
  auto spawned = spawn_process(options);
  if (!spawned) return std::move(spawned).error();
  Child child = *spawned;
  Captured result;
  const auto deadline =
      timeout ? std::chrono::steady_clock::now() + *timeout : std::chrono::steady_clock::time_point::max();

  size_t input_off = 0;
  if (child.stdin_fd >= 0) {
    // A blocking write of a long input could wait on a child that is itself waiting for its full
    // output pipe to be read; this way the loop serves both.
    fcntl(child.stdin_fd, F_SETFL, O_NONBLOCK);
    if (input.empty()) close_fd(child.stdin_fd);
  }
  bool killed = false;
  // The loop ends with the pipes, not with the child: a process left behind that holds the output
  // open keeps it going until the timeout.
  while (child.stdout_fd >= 0 || child.stderr_fd >= 0 || child.stdin_fd >= 0) {
    pollfd fds[3];
    int nfds = 0;
    auto add = [&](int fd, short ev) {
      if (fd >= 0) fds[nfds++] = pollfd{fd, ev, 0};
    };
    add(child.stdout_fd, POLLIN);
    add(child.stderr_fd, POLLIN);
    add(child.stdin_fd, POLLOUT);
    int wait_ms = -1;
    if (timeout) {
      // Worked out again each round from one fixed deadline, so steady output does not extend the
      // timeout.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      wait_ms = left.count() < 0 ? 0 : static_cast<int>(left.count());
    }
    int r = poll(fds, nfds, wait_ms);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (r == 0) {
      // Out of time: kill and stop collecting.
      if (options.new_session)
        signal_group(child.pid, SIGKILL);
      else
        kill(child.pid, SIGKILL);
      killed = true;
      break;
    }
    for (int i = 0; i < nfds; ++i) {
      if (!fds[i].revents) continue;
      int fd = fds[i].fd;
      if (fd == child.stdin_fd) {
        ssize_t w = write(fd, input.data() + input_off, input.size() - input_off);
        if (w > 0) input_off += static_cast<size_t>(w);
        // An error such as EPIPE, from a child that closed its input, counts as all written: the
        // pipe is closed and the output is still collected. EAGAIN leaves the offset for the next
        // round.
        if (w < 0 && errno != EAGAIN && errno != EINTR) input_off = input.size();
        if (input_off >= input.size()) close_fd(child.stdin_fd);
        continue;
      }
      char buf[65536];
      ssize_t got = read(fd, buf, sizeof buf);
      if (got > 0) {
        (fd == child.stdout_fd ? result.out : result.err).append(buf, static_cast<size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        if (fd == child.stdout_fd)
          close_fd(child.stdout_fd);
        else
          close_fd(child.stderr_fd);
      }
    }
  }
  // After a break some pipes are still open. Closed before the wait, they give a child that still
  // runs an end of input or a broken pipe instead of a block.
  close_fd(child.stdin_fd);
  close_fd(child.stdout_fd);
  close_fd(child.stderr_fd);
  auto waited = wait_child(child.pid);
  if (!waited) return std::move(waited).error();
  result.status = *waited;
  result.timed_out = killed;
  return result;
}

}  // namespace brixel
