#include "cli/preview/rerun.h"
#include "common/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "cli/board/walkthrough_fresh.h"
#include "cli/client/eval_answer.h"
#include "cli/client/server_client.h"
#include "cli/output/command_text.h"
#include "cli/output/status_line.h"
#include "cli/preview/lifecycle.h"
#include "common/build_lock.h"
#include "common/bun.h"
#include "common/http_client.h"
#include "common/line_forward.h"
#include "common/local_port.h"
#include "common/lock_file.h"
#include "common/process.h"
#include "common/project_layout.h"
#include "common/tsci_build.h"
#include "common/utf8.h"

namespace brixel {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

bool owned_by_us(const struct stat& st) { return st.st_uid == getuid(); }

}  // namespace

ServerOwner server_owner(uint16_t port) {
  auto text = read_lock_file(pid_lock_path(port));
  if (text && !*text) return ServerOwner::kNoLock;
  if (!text) return ServerOwner::kOther;
  const auto pid = lock_file_pid(**text);
  if (!pid || *pid <= 0) return ServerOwner::kOther;
  struct stat proc;
  if (stat(("/proc/" + std::to_string(*pid)).c_str(), &proc) != 0 || !owned_by_us(proc)) return ServerOwner::kOther;
  // A stale lock may name a PID reused by another process of ours: only
  // the process that holds the port's listening socket is the server.
  return process_listens_on_loopback_port(*pid, port) ? ServerOwner::kThisUser : ServerOwner::kOther;
}

Status run_rerun(const RerunArgs& args) {
  auto state_reply = server_get(args.port, "/state", 2000ms);
  if (!state_reply) {
    print_error_string("could not reach brixel server: " + state_reply.error().one_line());
    print_hint("start it first with `brixel start <project-dir>`");
    return Error("server unreachable");
  }
  auto state = parse_json_reply(state_reply->body);
  if (!state) return std::move(state).error();
  const json& project_value = answer_field(*state, "project_dir");
  if (!project_value.is_string()) return Error("server didn't report project_dir");
  if (!answer_unsigned(*state, "tsci_port")) return Error("server didn't report tsci_port");
  const std::string project_dir = project_value.get<std::string>();

  // The reply names a folder whose build we are about to run: only trust a
  // server that is a brixel of this user.
  const ServerOwner owner = server_owner(args.port);
  const std::string port = std::to_string(args.port);
  if (owner == ServerOwner::kNoLock) {
    print_error_string("there is no lock file " + pid_lock_path(args.port) + " for the server on port " + port +
                       ", so it cannot be confirmed as a brixel of this user");
    return Error("unverified server");
  }
  if (owner != ServerOwner::kThisUser) {
    print_error_string("the server on port " + port + " is not a brixel of this user");
    return Error("foreign server");
  }

  // Nothing is touched or reported when the build could not run.
  const auto bun = find_bun();
  if (!bun) {
    print_error(kBunNotFound);
    return Error("bun not found");
  }

  const std::filesystem::path dir(project_dir);
  if (args.clean) {
    const auto edits = dir / "manual-edits.json";
    struct stat st;
    if (stat(edits.c_str(), &st) == 0) {
      (void)unlink(edits.c_str());
      print_ok_string("deleted " + utf8_lossy(edits.native()));
    }
  }

  const auto tsx = dir / kBoardEntry;
  auto source = read_utf8_regular_file(tsx.native());
  if (!source) {
    print_error_string("could not read " + utf8_lossy(tsx.native()) + ": " + source.error().root_cause());
    return Error("tsx not readable");
  }

  // Through the server's RunFrame proxy: tsci dev answers only the server,
  // which alone holds its secret.
  const json upsert = {{"file_path", kBoardEntry}, {"text_content", *source}};
  auto pushed = server_post_json(args.port, "/runframe/api/files/upsert", upsert, 5000ms);
  if (!pushed) {
    // The server sends nothing to a tsci dev that has ended: say so.
    if (auto ended = ended_tsci_dev(args.port)) {
      print_error_string("tsci dev is not running: it " + *ended + "; lib/index.tsx was not pushed");
      print_hint(kRestartTsciDevHint);
      return Error("upsert failed");
    }
    print_error_string("tsci dev upsert failed: " + pushed.error().one_line());
    print_hint("is tsci dev running? check `brixel health`");
    return Error("upsert failed");
  }

  SpawnOptions options;
  options.argv.push_back(*bun);
  for (auto& a : tsci_build_arguments(project_dir, args.fast)) options.argv.push_back(std::move(a));
  options.cwd = project_dir;
  options.in = Stdio::Inherit;

  // The server's re-run button builds the same dist/: one build at a time.
  ProjectBuildLock build_lock(dir, [] { std::fputs("waiting for another build of this project to finish\n", stderr); });
  print_ok_string(std::string("streaming `bunx tsci build` \xE2\x80\x94 ") +
                  (args.fast ? "fast (SVG-only)" : "full (SVG + GLB)"));
  const StreamedRun run = run_streamed(std::move(options));
  if (run.spawn_errno) return bun_spawn_error(run.spawn_errno);
  if (run.copy_errno) return output_copy_error(run.copy_errno);
  if (!run.status) return child_wait_error(run.wait_errno);
  const ExitStatus& status = *run.status;

  if (status.success()) {
    // Before the reload, so the page finds the walkthrough of the new board.
    ensure_walkthrough_fresh(dir);
    (void)server_post_empty(args.port, "/reload", 2000ms);
    print_ok("build complete; preview tabs reloaded");
    print_hint(
        "Verify the rebuilt board: `brixel lint` (USB-C geometry, schematic overlaps, ghost "
        "chips, unrouted traces). The walkthrough auto-regenerates from the new circuit.json "
        "\xE2\x80\x94 don't hand-edit walkthrough.json.");
    return {};
  }
  if (auto code = status.code())
    print_error_string("build exited with code " + std::to_string(*code));
  else
    print_error_string("build was ended by signal " + std::to_string(status.signal().value_or(0)));
  return Error("build failed");
}

}  // namespace brixel
