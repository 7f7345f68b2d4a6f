#include "server/routes/control_routes.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>

#include "common/access_token.h"
#include "common/lock_file.h"
#include "common/package_name.h"
#include "common/project_layout.h"
#include "common/utf8.h"
#include "server/core/state.h"
#include "server/project/cache_files.h"
#include "server/project/files.h"
#include "server/routes/state_reply.h"
#include "server/tsci/dev_probe.h"
#include "server/tsci/preflight.h"
#include "server/tsci/tsci_dev_life.h"
#include "version.h"

namespace brixel {
namespace {

constexpr const char* kFallbackName = "brixel project";

// Only the one member each name rule reads, and only when it is a scalar:
// a project's file of any size costs next to nothing to hold.
const JsonPick& package_name_pick() {
  static const JsonPick pick = pick_members({{"name", &kJsonScalar}});
  return pick;
}

const JsonPick& display_name_pick() {
  static const JsonPick pick = pick_members({{"displayName", &kJsonScalar}});
  return pick;
}

// package_base_name of package.json's "name".
std::optional<std::string> package_json_base_name(const std::filesystem::path& project_dir) {
  auto package = read_json_file(project_dir / "package.json", package_name_pick());
  if (!package) return std::nullopt;
  auto name = json_text_at(*package, "name");
  if (!name) return std::nullopt;
  return package_base_name(*name);
}

std::optional<std::string> directory_name(const std::filesystem::path& project_dir) {
  std::string name = project_dir.filename().native();
  if (name.empty()) name = project_dir.parent_path().filename().native();  // a trailing "/"
  if (name.empty() || !is_valid_utf8(name)) return std::nullopt;
  return name;
}

std::string dashes_to_blanks(std::string text) {
  for (char& c : text) {
    if (c == '-') c = ' ';
  }
  return text;
}

std::string trim_white(const std::string& text) {
  const char* ws = " \t\n\r\f\v";
  const size_t first = text.find_first_not_of(ws);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(ws) - first + 1);
}

std::string project_dir_text(const std::filesystem::path& project_dir) { return utf8_lossy(project_dir.native()); }

// The two names from one read of each file.
std::string name_from(const std::filesystem::path& project_dir, const std::optional<std::string>& base) {
  if (base && !base->empty()) return *base;
  return directory_name(project_dir).value_or(kFallbackName);
}

std::string display_name_from(const std::filesystem::path& project_dir, const std::optional<std::string>& base) {
  if (auto config = read_json_file(project_dir / "tscircuit.config.json", display_name_pick())) {
    if (auto display = json_text_at(*config, "displayName")) {
      std::string trimmed = trim_white(*display);
      if (!trimmed.empty()) return trimmed;
    }
  }
  if (base) return dashes_to_blanks(*base);
  if (auto dir = directory_name(project_dir)) return dashes_to_blanks(*dir);
  return kFallbackName;
}

}  // namespace

std::string project_name(const std::filesystem::path& project_dir) {
  return name_from(project_dir, package_json_base_name(project_dir));
}

std::string project_display_name(const std::filesystem::path& project_dir) {
  return display_name_from(project_dir, package_json_base_name(project_dir));
}

// The project directory and the two names as JSON strings. The names are
// worked out again only when package.json or tscircuit.config.json changes
// (or appears or goes), by their stamps: /state is asked for often. Reading
// them takes a worker (a project's file may be large); the network thread
// answers only from what is known.
struct ProjectTexts {
  std::string dir;
  std::string name;
  std::string display_name;
};

// What one request learnt, kept whole for the next (in the state's caches).
struct KnownProjectTexts {
  std::string dir;
  std::string package_path;
  std::string config_path;
  std::optional<FileStamp> package;
  std::optional<FileStamp> config;
  std::optional<ProjectTexts> texts;
};

namespace {

std::shared_ptr<const KnownProjectTexts> known_for(ServerCaches::KnownProjectTextsSlot& slot,
                                                   const std::filesystem::path& project_dir) {
  std::shared_ptr<const KnownProjectTexts> known;
  {
    std::lock_guard<std::mutex> lock(slot.last.mutex);
    known = slot.last.value;
  }
  if (known && known->dir == project_dir.native()) return known;
  return std::make_shared<const KnownProjectTexts>(
      KnownProjectTexts{project_dir.native(), (project_dir / "package.json").string(),
                        (project_dir / "tscircuit.config.json").string(), std::nullopt, std::nullopt, std::nullopt});
}

// The names when neither file changed since they were worked out.
std::optional<ProjectTexts> current_texts(const KnownProjectTexts& known) {
  if (!known.texts) return std::nullopt;
  if (known.package != file_stamp(known.package_path) || known.config != file_stamp(known.config_path))
    return std::nullopt;
  return known.texts;
}

ProjectTexts project_texts(ServerCaches::KnownProjectTextsSlot& slot, const std::filesystem::path& project_dir) {
  // One reading at a time: requests that come in meanwhile take its result.
  std::lock_guard<std::mutex> one_at_a_time(slot.reading);
  std::shared_ptr<const KnownProjectTexts> known = known_for(slot, project_dir);
  if (auto texts = current_texts(*known)) return *texts;
  const auto package = file_stamp(known->package_path);
  const auto config = file_stamp(known->config_path);
  const auto base = package_json_base_name(project_dir);
  ProjectTexts texts{json_reply_text(project_dir_text(project_dir)), json_reply_text(name_from(project_dir, base)),
                     json_reply_text(display_name_from(project_dir, base))};
  // Remembered only when neither file changed while it was read.
  if (file_stamp(known->package_path) == package && file_stamp(known->config_path) == config) {
    auto next = std::make_shared<const KnownProjectTexts>(
        KnownProjectTexts{known->dir, known->package_path, known->config_path, package, config, texts});
    std::lock_guard<std::mutex> lock(slot.last.mutex);
    slot.last.value = std::move(next);
  }
  return texts;
}

void send_state(ServerState& state, const ProjectTexts& project, Reply& reply) {
  // One lock at a time, in this order: each value is taken and released.
  std::string glb_mtime_ms;
  {
    std::lock_guard<std::mutex> lock(state.glb_mtime_ms.mutex);
    glb_mtime_ms = std::to_string(state.glb_mtime_ms.value);
  }
  const std::string toolbar_flags = locked_json_text(state.toolbar_flags);
  const std::string component_visibility = locked_json_text(state.component_visibility);
  const std::string components = locked_json_text(state.components);
  const std::string port = std::to_string(state.port);
  const std::string tsci_port = std::to_string(state.tsci_port);
  static const std::string version = json_reply_text(kVersion);
  send_json_text(reply, 200,
                 state_reply_text({.component_visibility = component_visibility,
                                   .components = components,
                                   .glb_mtime_ms = glb_mtime_ms,
                                   .port = port,
                                   .project_dir = project.dir,
                                   .project_display_name = project.display_name,
                                   .project_name = project.name,
                                   .running = "true",
                                   .toolbar_flags = toolbar_flags,
                                   .tsci_port = tsci_port,
                                   .version = version}));
}

}  // namespace

bool report_state_quickly(ServerState& state, const Request&, Reply& reply) {
  const auto texts = current_texts(*known_for(state.caches.project_texts, state.project_dir));
  if (!texts) return false;
  send_state(state, *texts, reply);
  return true;
}

Status report_state(ServerState& state, const Request&, Reply& reply) {
  send_state(state, project_texts(state.caches.project_texts, state.project_dir), reply);
  return {};
}

namespace {

// How an ended tsci dev went: {"code": exit code or null, "signal": signal
// number or null}, both null when that is not known.
nlohmann::json exit_json(const std::optional<ExitStatus>& status) {
  nlohmann::json out = {{"code", nullptr}, {"signal", nullptr}};
  if (!status) return out;
  if (auto code = status->code()) out["code"] = *code;
  if (auto sig = status->signal()) out["signal"] = *sig;
  return out;
}

}  // namespace

Status report_health(ServerState& state, const Request&, Reply& reply) {
  const TsciDevLife life = tsci_dev_life(state);
  const bool reachable = !tsci_dev_down(life) && tsci_dev_reachable(state);
  nlohmann::json body = {
      {"ok", true}, {"project_dir", project_dir_text(state.project_dir)}, {"tsci_reachable", reachable}};
  if (life.phase == TsciDevLife::Phase::kExited) body["tsci_exit"] = exit_json(life.status);
  send_json(reply, 200, body);
  return {};
}

Status stamp_reload(ServerState& state, const Request&, Reply& reply) {
  uint64_t stamp = 0;
  if (auto modified = file_modified(build_file(state.project_dir, kBoardGlb))) {
    if (auto since = unix_duration(*modified)) stamp = since->millis();
  }
  {
    std::lock_guard<std::mutex> lock(state.glb_mtime_ms.mutex);
    state.glb_mtime_ms.value = stamp;
  }
  send_empty(reply);
  return {};
}

Status shutdown_server(ServerState& state, const Request&, Reply& reply) {
  std::fputs("shutdown requested\n", stderr);
  stop_tsci_dev_child(state);
  kill_stale_tsci_dev(state.project_dir);
  remove_pid_lock(state.port);
  remove_access_token(state.port);
  send_empty(reply);
  // Only once the 204 is out; a failed write leaves the server running.
  reply.after_write = [] {
    std::fflush(nullptr);
    _exit(0);
  };
  return {};
}

}  // namespace brixel
