#include "server/project/glb_rebake.h"
#include "common/file_read.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "common/atomic_file.h"
#include "common/bun.h"
#include "common/embedded_assets.h"
#include "common/output_relay.h"
#include "common/process.h"
#include "common/project_layout.h"
#include "common/siphash.h"
#include "common/utf8.h"
#include "server/project/cache_files.h"

namespace brixel {

namespace {

std::string memo_key(const std::string& circuit_path, uint32_t resolution) {
  return circuit_path + "@" + std::to_string(resolution);
}

// prepare_cache_dir once per cache and folder, so that a hit costs no
// mkdir. Should a folder under the shared /tmp be removed later and made
// anew by another user, a bake still checks it again before writing, and a
// hit takes only an entry of this user's (open_ready_rebake).
Status cache_dir_ready(RebakeCache& cache, const std::string& dir) {
  std::lock_guard<std::mutex> lock(cache.ready_mutex);
  if (!cache.ready_dir.empty() && cache.ready_dir == dir) return {};
  auto ok = prepare_cache_dir(dir);
  if (ok) cache.ready_dir = dir;
  return ok;
}

bool cache_hit(const std::string& path) {
  int fd = open_cache_entry(path);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// The re-bake script in the user's cache folder, never in the project (a
// file in somebody's repository); rewritten only when it differs.
Status install_rebake_script(const std::string& script_path) {
  std::string_view wanted = embedded_text("rebake-glb.mjs").value_or("");
  if (auto current = read_cache_entry(script_path); current && *current == wanted) return {};
  if (auto ok = write_cache_entry(script_path, wanted); !ok) return ok.error().context("writing rebake helper");
  return {};
}

// bun finds the converter in the project's node_modules from a script that
// lies outside the project.
std::string converter_path(const std::string& project_dir) {
  std::string path = project_dir + "/node_modules";
  if (const char* old = std::getenv("NODE_PATH"); old && *old) path += std::string(":") + old;
  return path;
}

}  // namespace

std::string board_circuit_path(const std::string& project_dir) { return build_file(project_dir, kCircuitJson); }

std::string rebake_cache_dir() { return user_cache_dir() + "/rebakes"; }

std::string rebake_script_path() { return user_cache_dir() + "/rebake-glb.mjs"; }

std::string rebake_cache_name(uint32_t resolution, std::string_view circuit_json) {
  SipHasher hasher(1, 3);
  hasher.write_u32_le(resolution);
  hasher.write_u64_le(circuit_json.size());
  hasher.write(circuit_json);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hasher.finish()));
  return std::string(hex) + "-" + std::to_string(resolution) + ".glb";
}

Result<std::string> rebake_cache_path(RebakeCache& cache, const std::string& project_dir, uint32_t resolution) {
  const std::string circuit_path = board_circuit_path(project_dir);
  const std::string key = memo_key(circuit_path, resolution);
  const std::string dir = rebake_cache_dir();
  const auto before = file_stamp(circuit_path);
  if (before) {
    if (auto name = cache.names.find(key, *before)) return dir + "/" + *name;
  }
  auto circuit = read_regular_file(circuit_path);
  if (!circuit) return circuit.error();
  std::string name = rebake_cache_name(resolution, *circuit);
  // Remembered only when the file held still while it was read.
  if (before && file_stamp(circuit_path) == before) cache.names.store(key, *before, name);
  return dir + "/" + name;
}

int open_ready_rebake(RebakeCache& cache, const std::string& project_dir, uint32_t resolution, const FileStamp& circuit,
                      uint64_t& size) {
  const std::string circuit_path = board_circuit_path(project_dir);
  const auto name = cache.names.find(memo_key(circuit_path, resolution), circuit);
  if (!name) return -1;
  const std::string dir = rebake_cache_dir();
  if (!cache_dir_ready(cache, dir)) return -1;
  struct stat st;
  const int fd = open_cache_entry(dir + "/" + *name, &st);
  if (fd < 0) return -1;
  if (st.st_uid != geteuid()) {
    close(fd);
    return -1;
  }
  size = static_cast<uint64_t>(st.st_size);
  return fd;
}

Result<std::string> rebake_glb(RebakeCache& cache, const std::string& project_dir, uint32_t resolution) {
  const std::string circuit_path = board_circuit_path(project_dir);
  auto cached = rebake_cache_path(cache, project_dir, resolution);
  if (!cached) return std::move(cached).error();
  const std::string path = std::move(*cached);
  const std::string dir = rebake_cache_dir();
  // A shared /tmp folder that is not ours is never used; elsewhere a failure
  // to create the folder shows up as the script failing to write.
  if (auto ok = cache_dir_ready(cache, dir); !ok && is_shared_tmp_path(dir)) return ok.error();
  if (cache_hit(path)) return path;

  std::lock_guard<std::mutex> hold(cache.baking);
  if (cache_hit(path)) return path;
  // Made again for the bake, in case it was removed since it was first made.
  if (auto ok = prepare_cache_dir(dir); !ok && is_shared_tmp_path(dir)) return ok.error();

  const std::string script = rebake_script_path();
  if (auto ok = install_rebake_script(script); !ok) return ok.error();

  std::fprintf(stderr, "brixel: re-baking GLB at %ux%u (this can take 10-120s) ...\n", resolution, resolution);
  const auto started = std::chrono::steady_clock::now();

  const std::string temp = temp_path_beside(path);
  SpawnOptions options;
  // --no-install: without node_modules in the project, bun would otherwise
  // fetch the converter from the registry and run it.
  options.argv = {locate_bun(), "--no-install", script, circuit_path, temp, std::to_string(resolution)};
  options.cwd = project_dir;
  options.in = Stdio::Inherit;
  options.env = {{"NODE_PATH", converter_path(project_dir)}};
  // Its messages quote the project's model addresses: shown, not obeyed,
  // and never waited on by a full terminal.
  const StreamedRun run = run_relayed(std::move(options), "re-bake", std::chrono::seconds(2));
  if (run.spawn_errno) return Error(os_error_text(run.spawn_errno)).context("spawning bun rebake-glb.mjs");
  const std::optional<ExitStatus> status = run.status;
  if (!status) {
    unlink(temp.c_str());
    const int err = run.copy_errno ? run.copy_errno : run.wait_errno;
    return Error(os_error_text(err))
        .context(run.copy_errno ? "copying the output of bun rebake-glb.mjs" : "waiting for bun rebake-glb.mjs");
  }
  if (!status->success()) {
    unlink(temp.c_str());
    return Error("bun rebake-glb.mjs exited with " + exit_status_text(*status) + "; GLB not re-baked");
  }
  struct stat st;
  if (lstat(temp.c_str(), &st) != 0) {
    return Error("bun rebake-glb.mjs succeeded but " + path + " is missing");
  }
  if (auto ok = commit_cache_file(temp, path); !ok) {
    return ok.error().context("bun rebake-glb.mjs succeeded but " + path + " is not usable");
  }

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::fprintf(stderr, "brixel: re-bake done in %.1fs -> %s\n", seconds, path.c_str());
  return path;
}

}  // namespace brixel
