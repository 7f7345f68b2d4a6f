#include "common/line_forward.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "common/error.h"
#include "common/terminal_text.h"
#include "common/utf8.h"

namespace brixel {
namespace {

void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a closed terminal or pipe: the line is lost, reading goes on
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
}

// The child's text is the project's: its controls are shown, not obeyed (a
// title, clipboard or cursor sequence would drive our user's terminal), and
// only its colours pass.
void emit(const LineSink& sink, const std::string& line) {
  if (!is_valid_utf8(line)) return;
  std::string shown = escape_controls(line, LineFeeds::Keep, ColourCodes::Keep);
  shown += '\n';
  sink(shown);
}

constexpr size_t kLongestLine = 64 * 1024;

// A line without end would hold the whole stream: past the bound its text
// goes out in lines of their own, cut between characters.
void emit_long(const LineSink& sink, std::string& pending) {
  while (pending.size() > kLongestLine) {
    size_t cut = kLongestLine;
    while (cut > kLongestLine - 3 && (static_cast<unsigned char>(pending[cut]) & 0xC0) == 0x80) --cut;
    emit(sink, pending.substr(0, cut));
    pending.erase(0, cut);
  }
}

void copy_lines(int source_fd, const LineSink& sink) {
  char buf[8192];
  std::string pending;
  for (;;) {
    ssize_t got = read(source_fd, buf, sizeof buf);
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (got == 0) break;
    std::string_view chunk(buf, static_cast<size_t>(got));
    size_t nl;
    while ((nl = chunk.find('\n')) != std::string_view::npos) {
      pending.append(chunk.substr(0, nl));
      chunk.remove_prefix(nl + 1);
      if (!pending.empty() && pending.back() == '\r') pending.pop_back();
      emit_long(sink, pending);
      emit(sink, pending);
      pending.clear();
    }
    pending.append(chunk);
    emit_long(sink, pending);
  }
  if (!pending.empty()) emit(sink, pending);
}

void drain(int source_fd) {
  char buf[8192];
  for (;;) {
    const ssize_t got = read(source_fd, buf, sizeof buf);
    if (got > 0 || (got < 0 && errno == EINTR)) continue;
    return;
  }
}

}  // namespace

void forward_lines(int source_fd, const LineSink& sink) {
  try {
    copy_lines(source_fd, sink);
  } catch (...) {
    report_error_line("output copy error", caught_error());
    drain(source_fd);
  }
  close(source_fd);
}

void forward_lines(int source_fd, int target_fd) {
  forward_lines(source_fd, [target_fd](std::string_view line) { write_all(target_fd, line); });
}

void forward_child_stdout(int source_fd) { forward_lines(source_fd, 1); }
void forward_child_stderr(int source_fd) { forward_lines(source_fd, 2); }

std::thread start_copy_thread(void (*body)(int fd), int fd) { return std::thread(body, fd); }

namespace {

// The thread, or none and the errno of why it could not be made.
std::thread try_start(const CopyThreadStarter& start_thread, void (*body)(int fd), int fd, int* errnum) {
  std::thread thread;
  try {
    thread = start_thread(body, fd);
  } catch (const std::system_error& e) {
    *errnum = e.code().value();
  } catch (const std::bad_alloc&) {
    *errnum = ENOMEM;
  }
  if (!thread.joinable() && *errnum == 0) *errnum = EAGAIN;
  return thread;
}

}  // namespace

std::optional<Child> spawn_piped(SpawnOptions options, StreamedRun& run) {
  options.out = Stdio::Pipe;
  options.err = Stdio::Pipe;
  auto child = spawn_process(options, &run.spawn_errno);
  if (child) return *child;
  if (run.spawn_errno == 0) run.spawn_errno = EIO;
  return std::nullopt;
}

StreamedRun run_streamed(SpawnOptions options, const CopyThreadStarter& start_thread) {
  StreamedRun run;
  auto child = spawn_piped(std::move(options), run);
  if (!child) return run;
  std::thread out_thread = try_start(start_thread, forward_child_stdout, child->stdout_fd, &run.copy_errno);
  std::thread err_thread;
  if (!run.copy_errno) err_thread = try_start(start_thread, forward_child_stderr, child->stderr_fd, &run.copy_errno);
  if (run.copy_errno) {
    // A child whose output no one reads could block on a full pipe for ever,
    // and a run reported failed must not go on: kill and reap it. The copy
    // that did start then ends with the pipe.
    if (!out_thread.joinable()) close(child->stdout_fd);
    close(child->stderr_fd);
    kill(child->pid, SIGKILL);
    int ignored = 0;
    (void)wait_child(child->pid, &ignored);
    if (out_thread.joinable()) out_thread.join();
    return run;
  }
  auto status = wait_child(child->pid, &run.wait_errno);
  if (!status) {
    // The child may still hold the pipes open; don't wait on the copies.
    out_thread.detach();
    err_thread.detach();
    return run;
  }
  out_thread.join();
  err_thread.join();
  run.status = *status;
  return run;
}

}  // namespace brixel
