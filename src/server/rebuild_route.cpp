/*
 * Handles a re-run request in a fixed order: read the source from disk, post it to tsci dev on the
 * local port, remove the manual edits if asked, then start a build on a detached thread. A failure
 * in the first two steps ends the request with its own error reply, before anything is deleted or
 * built. The reply does not wait for the build, so success means only that it was started.
 */
#include "common/file_read.h"
#include "server/rebuild_route.h"

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "cli/rerun.h"
#include "common/bun.h"
#include "common/http_client.h"
#include "common/process.h"
#include "common/utf8.h"
#include "server/state.h"

namespace brixel {
namespace {

// Whether the query holds the pair key=1 (no decoding; "unclean=1" is
// another key).
bool query_flag(const std::optional<std::string_view>& query, std::string_view key) {
  if (!query) return false;
  std::string_view rest = *query;
  while (true) {
    size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    size_t eq = pair.find('=');
    // For "a=1&clean=1", the first pair fails on its key and four bytes are dropped, leaving
    // "clean=1", which matches. A repeated key counts if one of its pairs has the value 1.
    if (eq != std::string_view::npos && pair.substr(0, eq) == key && pair.substr(eq + 1) == "1") return true;
    if (amp == std::string_view::npos) return false;
    rest.remove_prefix(amp + 1);
  }
}

}  // namespace

RerunFlags rerun_flags(const Request& request) {
  auto query = request.query();
  return RerunFlags{query_flag(query, "clean"), query_flag(query, "fast")};
}

void run_tsci_build(std::filesystem::path project_dir, bool fast) {
  SpawnOptions opts;
  opts.argv = {locate_bun()};
  for (auto& arg : rerun_build_arguments(project_dir.string(), fast)) opts.argv.push_back(std::move(arg));
  opts.cwd = project_dir.string();
  opts.in = Stdio::Inherit;
  opts.out = Stdio::Null;
  opts.err = Stdio::Null;
  auto child = spawn_process(opts);
  // Waiting reaps the child, which would otherwise stay a zombie; it blocks only the build's own
  // thread.
  if (child) (void)wait_child(child->pid);
}

Status serve_rerun(ServerState& state, const Request& request, Reply& reply) {
  const RerunFlags flags = rerun_flags(request);
  auto source = read_utf8_file(state.project_dir / "lib/index.tsx");
  if (!source) {
    send_text(reply, 500, "could not read lib/index.tsx: " + source.error().message);
    // The reply already carries the error, so the status returned is success.
    return {};
  }
  nlohmann::json body = {{"file_path", "lib/index.tsx"}, {"text_content", std::move(*source)}};
  auto upserted = http_post_json(
      "http://127.0.0.1:" + std::to_string(state.tsci_port) + "/api/files/upsert", body, std::chrono::seconds(5));
  if (!upserted) {
    send_text(reply, 502, "upsert failed: " + upserted.error().message);
    return {};
  }
  // Only once tsci dev holds the new source: a failed rerun keeps the edits.
  if (flags.clean) {
    // The error code overload does not throw, and a file that is already absent is no obstacle to
    // the rebuild.
    std::error_code ignored;
    std::filesystem::remove(state.project_dir / "manual-edits.json", ignored);
  }
  try {
    // The thread gets its own copies of the path and the flag, so the build does not depend on
    // this request's objects.
    std::thread(run_tsci_build, state.project_dir, flags.fast).detach();
  } catch (const std::system_error& e) {
    return Error(std::string("could not start the build thread: ") + e.what());
  }
  send_empty(reply);
  return {};
}

}  // namespace brixel
