#include "common/output_relay.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

namespace brixel {

struct OutputRelay::Stream {
  Stream(std::string name, int target, size_t limit) : name(std::move(name)), target(target), limit(limit) {}
  const std::string name;
  const int target;
  const size_t limit;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> lines;
  size_t bytes = 0;      // the queue's cost, each line's bookkeeping included
  uint64_t dropped = 0;  // since the last note of it
  bool read_done = false;
  bool written = false;  // read to its end and every kept line written
};

namespace {

using Stream = OutputRelay::Stream;

// What a queued line costs beyond its text: a flood of empty lines is
// bounded too.
constexpr size_t kLineCost = 64;

void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a closed terminal: the line is lost, the copy goes on
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
}

void read_stream(const std::shared_ptr<Stream>& stream, int fd) {
  forward_lines(fd, [&stream](std::string_view line) {
    std::lock_guard lock(stream->mutex);
    const size_t cost = line.size() + kLineCost;
    if (stream->bytes + cost > stream->limit) {
      ++stream->dropped;
      return;
    }
    stream->lines.emplace_back(line);
    stream->bytes += cost;
    stream->changed.notify_all();
  });
  std::lock_guard lock(stream->mutex);
  stream->read_done = true;
  stream->changed.notify_all();
}

std::string dropped_note(const std::string& name, uint64_t count) {
  return "brixel: " + name + ": " + std::to_string(count) + " output line" + (count == 1 ? "" : "s") +
         " dropped: the terminal was not taking them\n";
}

// The only thread that may wait on the terminal.
void write_stream(const std::shared_ptr<Stream>& stream) {
  std::unique_lock lock(stream->mutex);
  for (;;) {
    stream->changed.wait(lock, [&] { return !stream->lines.empty() || stream->dropped || stream->read_done; });
    std::string text;
    if (!stream->lines.empty()) {
      text = std::move(stream->lines.front());
      stream->lines.pop_front();
      stream->bytes -= text.size() + kLineCost;
    } else if (stream->dropped) {
      text = dropped_note(stream->name, stream->dropped);
      stream->dropped = 0;
    } else {
      stream->written = true;
      stream->changed.notify_all();
      return;
    }
    lock.unlock();
    write_all(stream->target, text);
    lock.lock();
  }
}

// A detached thread that takes no signal: they stay with the threads that
// wait for them (Ctrl-C's among them).
template <class F>
int start_quiet_thread(F body) {
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  int err = 0;
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& e) {
    err = e.code().value() ? e.code().value() : EAGAIN;
  } catch (const std::bad_alloc&) {
    err = ENOMEM;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return err;
}

// The copy of one pipe, or none (and the pipe closed) when a thread could
// not be made; *err then tells why.
std::shared_ptr<Stream> start_stream(int fd, int target, const std::string& name, size_t limit, int* err) {
  if (fd < 0) return nullptr;
  if (*err) {
    close(fd);
    return nullptr;
  }
  auto stream = std::make_shared<Stream>(name, target, limit);
  if ((*err = start_quiet_thread([stream] { write_stream(stream); }))) {
    close(fd);
    return nullptr;
  }
  if ((*err = start_quiet_thread([stream, fd] { read_stream(stream, fd); }))) {
    close(fd);
    std::lock_guard lock(stream->mutex);
    stream->read_done = true;  // lets the writer end
    stream->changed.notify_all();
    return nullptr;
  }
  return stream;
}

bool wait_stream(const std::shared_ptr<Stream>& stream, std::chrono::steady_clock::time_point deadline) {
  if (!stream) return true;
  std::unique_lock lock(stream->mutex);
  return stream->changed.wait_until(lock, deadline, [&] { return stream->written; });
}

}  // namespace

Result<std::shared_ptr<OutputRelay>> OutputRelay::start(int out_fd, int err_fd, std::string name, RelayTargets targets,
                                                        int* errnum_out) {
  std::shared_ptr<OutputRelay> relay(new OutputRelay);
  int err = 0;
  relay->out_ = start_stream(out_fd, targets.out, name, targets.queue_bytes, &err);
  relay->err_ = start_stream(err_fd, targets.err, name, targets.queue_bytes, &err);
  if (errnum_out) *errnum_out = err;
  if (err) return os_error(err);
  return relay;
}

bool OutputRelay::wait_written(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const bool out = wait_stream(out_, deadline);
  return wait_stream(err_, deadline) && out;
}

StreamedRun run_relayed(SpawnOptions options, const std::string& name, std::chrono::milliseconds drain) {
  StreamedRun run;
  auto child = spawn_piped(std::move(options), run);
  if (!child) return run;
  auto relay = OutputRelay::start(child->stdout_fd, child->stderr_fd, name, {}, &run.copy_errno);
  if (!relay) {
    // Its output has nowhere to go; a run reported failed must not go on.
    kill(child->pid, SIGKILL);
    int ignored = 0;
    (void)wait_child(child->pid, &ignored);
    return run;
  }
  auto status = wait_child(child->pid, &run.wait_errno);
  (*relay)->wait_written(drain);
  if (status) run.status = *status;
  return run;
}

}  // namespace brixel
