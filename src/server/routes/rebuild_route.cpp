#include "server/routes/rebuild_route.h"
#include "common/file_read.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "common/build_lock.h"
#include "common/bun.h"
#include "common/error.h"
#include "common/http_client.h"
#include "common/project_layout.h"
#include "common/terminal_text.h"
#include "common/tsci_build.h"
#include "common/utf8.h"
#include "server/core/state.h"
#include "server/tsci/tsci_gate.h"

namespace brixel {
namespace {

// How much of a failed build's output reaches the terminal.
constexpr size_t kOutTail = 8;
constexpr size_t kErrTail = 12;

// Whether the query holds the pair key=1 (no decoding; "unclean=1" is
// another key).
bool query_flag(const std::optional<std::string_view>& query, std::string_view key) {
  if (!query) return false;
  for (std::string_view piece : query_pieces(*query)) {
    const size_t eq = piece.find('=');
    if (eq != std::string_view::npos && piece.substr(0, eq) == key && piece.substr(eq + 1) == "1") return true;
  }
  return false;
}

// The last `count` lines of `text` that hold more than blanks, without
// their line ends.
std::vector<std::string_view> last_lines(std::string_view text, size_t count) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") != std::string_view::npos) lines.push_back(line);
  }
  if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
  return lines;
}

void print_to_stderr(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// The thread of one run of rebuilds: builds, then any follow-up left while
// it built, until none is left. A build that throws is reported and the run
// goes on, so the queue never stays marked as running.
void run_rebuilds(ServerState& state, bool fast) {
  for (;;) {
    try {
      ProjectBuildLock lock(state.project_dir, [] {
        print_to_stderr("[rerun] another build of this project is running; this one waits for it\n");
      });
      if (run_tsci_build(state.project_dir, fast) && state.after_rebuild) state.after_rebuild(state.project_dir);
    } catch (...) {
      report_error_line("rebuild error", caught_error());
    }
    std::lock_guard<std::mutex> guard(state.rebuild_queue.mutex);
    RebuildQueue& queue = state.rebuild_queue.value;
    if (!queue.follow_up) {
      queue.running = false;
      return;
    }
    fast = queue.follow_up_fast;
    queue.follow_up = false;
    queue.follow_up_fast = true;
  }
}

}  // namespace

RerunFlags rerun_flags(const Request& request) {
  auto query = request.query();
  return RerunFlags{query_flag(query, "clean"), query_flag(query, "fast")};
}

std::string build_failure_report(const ExitStatus& status, std::string_view out, std::string_view err) {
  std::string how;
  if (auto code = status.code())
    how = "exit " + std::to_string(*code);
  else
    how = "signal " + std::to_string(status.signal().value_or(0));
  std::string report = "[rerun] tsci build failed (" + how + ")\n";
  // The build's lines are the project's text: shown escaped, none can pass
  // for one of ours or drive the terminal.
  const auto shown = [](std::string_view line) { return escape_controls(utf8_lossy(line), LineFeeds::Escape); };
  for (std::string_view line : last_lines(out, kOutTail)) report += "[rerun]   " + shown(line) + "\n";
  for (std::string_view line : last_lines(err, kErrTail)) report += "[rerun]   " + shown(line) + "\n";
  return report;
}

bool run_tsci_build(const std::filesystem::path& project_dir, bool fast) {
  const auto bun = find_bun();
  if (!bun) {
    print_to_stderr(std::string("[rerun] ") + kBunNotFound + "\n");
    return false;
  }
  SpawnOptions opts;
  opts.argv = {*bun};
  for (auto& arg : tsci_build_arguments(project_dir.string(), fast)) opts.argv.push_back(std::move(arg));
  opts.cwd = project_dir.string();
  opts.in = Stdio::Inherit;
  opts.out = Stdio::Pipe;
  opts.err = Stdio::Pipe;
  auto run = run_capture(opts);
  if (!run) {
    print_to_stderr("[rerun] failed to spawn bun: " + run.error().message + "\n");
    return false;
  }
  if (run->status.success()) return true;
  print_to_stderr(build_failure_report(run->status, run->out, run->err));
  return false;
}

void request_rebuild(ServerState& state, bool fast) {
  // The thread shares the state, so it outlives whoever asked for the build.
  std::shared_ptr<ServerState> held = state.shared_from_this();
  {
    std::lock_guard<std::mutex> guard(state.rebuild_queue.mutex);
    RebuildQueue& queue = state.rebuild_queue.value;
    if (queue.running) {
      queue.follow_up = true;
      queue.follow_up_fast = queue.follow_up_fast && fast;
      return;
    }
    queue.running = true;
  }
  try {
    std::thread([held, fast] { run_rebuilds(*held, fast); }).detach();
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> guard(state.rebuild_queue.mutex);
    state.rebuild_queue.value.running = false;
    throw;
  }
}

Status serve_rerun(ServerState& state, const Request& request, Reply& reply) {
  const RerunFlags flags = rerun_flags(request);
  auto source = read_utf8_regular_file(state.project_dir / kBoardEntry);
  if (!source) {
    send_text(reply, 500, "could not read lib/index.tsx: " + source.error().root_cause());
    return {};
  }
  // A build that cannot start is refused here rather than reported as begun.
  if (!find_bun()) {
    print_to_stderr(std::string("[rerun] ") + kBunNotFound + "\n");
    send_text(reply, 500, kBunNotFound);
    return {};
  }
  nlohmann::json body = {{"file_path", kBoardEntry}, {"text_content", std::move(*source)}};
  auto upserted = tsci_dev_send(
      state, post_json_request(tsci_dev_address(state) + "/api/files/upsert", body, std::chrono::seconds(5)));
  if (!upserted) {
    send_text(reply, 502, "upsert failed: " + upserted.error().message);
    return {};
  }
  // Only once tsci dev holds the new source: a failed rerun keeps the edits.
  if (flags.clean) {
    std::error_code ignored;
    std::filesystem::remove(state.project_dir / "manual-edits.json", ignored);
  }
  try {
    request_rebuild(state, flags.fast);
  } catch (const std::system_error& e) {
    return Error(std::string("could not start the build thread: ") + e.what());
  }
  send_empty(reply);
  return {};
}

}  // namespace brixel
