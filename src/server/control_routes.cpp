/*
 * Answers the state, health, reload and shutdown requests, and works out the names the state
 * report shows. Names come from the project's JSON files, then its folder, then a fixed text; a
 * memo checked against the stamps of both files spares working them out again. The handlers share
 * ServerState, where the reload handler stores the GLB's time that later state reports send.
 * Shutdown cleans up first and leaves the exit to a hook that runs after the reply is written.
 */
#include "server/control_routes.h"

#include <unistd.h>

#include <cstdio>
#include <map>
#include <mutex>

#include "common/access_token.h"
#include "common/lock_file.h"
#include "common/utf8.h"
#include "server/cache_files.h"
#include "server/dev_probe.h"
#include "server/files.h"
#include "server/preflight.h"
#include "server/state.h"
#include "version.h"

namespace brixel {
namespace {

constexpr const char* kFallbackName = "brixel project";

// The package name after its last ".", every leading "@" removed.
std::optional<std::string> package_base_name(const std::filesystem::path& project_dir) {
  auto package = read_json_file(project_dir / "package.json");
  if (!package) return std::nullopt;
  auto name = json_text_at(*package, "name");
  if (!name) return std::nullopt;
  // "@tsci/ada.blinky" gives "blinky", and "@@board", which has no dot, gives "board". A name of
  // nothing but "@" gives an empty string, not nullopt.
  const size_t dot = name->rfind('.');
  std::string base = dot == std::string::npos ? *name : name->substr(dot + 1);
  const size_t kept = base.find_first_not_of('@');
  base.erase(0, kept == std::string::npos ? base.size() : kept);
  return base;
}

std::optional<std::string> directory_name(const std::filesystem::path& project_dir) {
  std::string name = project_dir.filename().native();
  // For "/a/b/" filename() is empty and parent_path() is "/a/b", which gives "b"; for "/" both are
  // empty, so there is no name.
  if (name.empty()) name = project_dir.parent_path().filename().native();  // a trailing "/"
  // The name goes into JSON, and nlohmann's default dump throws on invalid UTF-8, so such a folder
  // counts as having no name.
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

// A POSIX path may hold bytes that are not UTF-8, which a JSON string cannot, hence the lossy
// form: for display, not for opening files.
std::string project_dir_text(const ServerState& state) {
  return utf8_lossy(state.project_dir.native());
}

// Returns a copy, so the lock is free again before the caller builds or sends its reply.
template <class T>
T copy_locked(Guarded<T>& slot) {
  std::lock_guard<std::mutex> lock(slot.mutex);
  return slot.value;
}

}  // namespace

std::string project_name(const std::filesystem::path& project_dir) {
  auto base = package_base_name(project_dir);
  // A package name that comes out empty falls through to the folder's name.
  if (base && !base->empty()) return *base;
  return directory_name(project_dir).value_or(kFallbackName);
}

// A displayName keeps its dashes and loses only outer white space; names taken from the package or
// folder get blanks for dashes, so "my-board" reads "my board".
std::string project_display_name(const std::filesystem::path& project_dir) {
  if (auto config = read_json_file(project_dir / "tscircuit.config.json")) {
    if (auto display = json_text_at(*config, "displayName")) {
      std::string trimmed = trim_white(*display);
      if (!trimmed.empty()) return trimmed;
    }
  }
  if (auto base = package_base_name(project_dir)) return dashes_to_blanks(*base);
  if (auto dir = directory_name(project_dir)) return dashes_to_blanks(*dir);
  return kFallbackName;
}

namespace {

struct ProjectNames {
  std::string name;
  std::string display_name;
};

// Worked out again only when package.json or tscircuit.config.json changes
// (or appears or goes), by their stamps: /state is asked for often.
ProjectNames project_names(const std::filesystem::path& project_dir) {
  struct Memo {
    std::optional<FileStamp> package;
    std::optional<FileStamp> config;
    ProjectNames names;
  };
  static std::mutex mutex;
  static std::map<std::string, Memo> memo;
  const std::string package_path = (project_dir / "package.json").string();
  const std::string config_path = (project_dir / "tscircuit.config.json").string();
  const auto package = file_stamp(package_path);
  const auto config = file_stamp(config_path);
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = memo.find(project_dir.string());
    if (it != memo.end() && it->second.package == package && it->second.config == config)
      return it->second.names;
  }
  // Worked out without the lock, so slow file reads hold up no other request. Two threads may do
  // the same work at once; insert_or_assign then simply replaces the entry.
  ProjectNames names{project_name(project_dir), project_display_name(project_dir)};
  // Remembered only when neither file changed while it was read.
  if (file_stamp(package_path) == package && file_stamp(config_path) == config) {
    std::lock_guard<std::mutex> lock(mutex);
    memo.insert_or_assign(project_dir.string(), Memo{package, config, names});
  }
  return names;
}

}  // namespace

Status report_state(ServerState& state, const Request&, Reply& reply) {
  nlohmann::json report = {
      {"port", state.port},
      {"project_dir", project_dir_text(state)},
      {"running", true},
      {"tsci_port", state.tsci_port},
      {"version", kVersion},
  };
  ProjectNames names = project_names(state.project_dir);
  report["project_name"] = std::move(names.name);
  report["project_display_name"] = std::move(names.display_name);
  // One lock at a time: copy, release, take the next.
  report["glb_mtime_ms"] = copy_locked(state.glb_mtime_ms);
  report["toolbar_flags"] = copy_locked(state.toolbar_flags);
  report["component_visibility"] = copy_locked(state.component_visibility);
  report["components"] = copy_locked(state.components);
  send_json(reply, 200, report);
  return {};
}

Status report_health(ServerState& state, const Request&, Reply& reply) {
  // An unreachable tsci dev changes only this field: the reply is still 200 with "ok" true.
  const bool reachable = tsci_dev_reachable(state.tsci_port, state.tsci_secret);
  send_json(reply, 200,
            {{"ok", true}, {"project_dir", project_dir_text(state)}, {"tsci_reachable", reachable}});
  return {};
}

Status stamp_reload(ServerState& state, const Request&, Reply& reply) {
  // Stays 0 when the GLB is missing or its time has no Unix duration. The file is looked at before
  // the lock is taken, which then covers just the assignment.
  uint64_t stamp = 0;
  if (auto modified = file_modified(state.project_dir / "dist/lib/index/3d.glb")) {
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
  // All cleanup is done here, because the _exit below runs no destructors or atexit handlers.
  stop_tsci_dev_child(state);
  kill_stale_tsci_dev(state.project_dir);
  remove_pid_lock(state.port);
  remove_access_token(state.port);
  send_empty(reply);
  // Only once the 204 is out; a failed write leaves the server running.
  reply.after_write = [] {
    // _exit does not flush stdio's buffers, so all output streams are flushed by hand first.
    std::fflush(nullptr);
    _exit(0);
  };
  return {};
}

}  // namespace brixel
