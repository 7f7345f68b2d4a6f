/*
 * Compares the version text in the project's node_modules with the registry's and writes at most
 * one hint. check_cli_version runs both lookups one after the other; each gives nullopt when its
 * document is missing or holds no text version, and one nullopt is enough to end the check. The
 * test is plain inequality of texts, so no version order is worked out.
 */
#include "cli/preview/version_hint.h"
#include "common/file_read.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>

#include "common/element_filter.h"
#include "common/error.h"
#include "common/http_client.h"
#include "common/terminal_text.h"
#include "common/utf8.h"

namespace brixel {
namespace {

using nlohmann::json;

constexpr const char* kPublicRegistry = "https://registry.npmjs.org";

std::optional<std::string> version_of(const json& doc) {
  if (!doc.is_object()) return std::nullopt;
  auto it = doc.find("version");
  // get<std::string>() throws on a number or null, so the type is tested first: {"version": 3}
  // gives nullopt.
  if (it == doc.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::string> installed_version(const std::string& project_dir) {
  // The project's own file, so only its "version" is read.
  static const JsonPick pick = pick_members({{"version", &kJsonScalar}});
  JsonRead read = read_picked_file(project_dir + "/node_modules/@tscircuit/cli/package.json", pick, kProjectJsonBounds);
  if (!read.ok()) return std::nullopt;
  return version_of(read.value);
}

std::optional<std::string> latest_version() {
  auto doc = http_get_json(cli_latest_url(), std::chrono::seconds(3));
  if (!doc) return std::nullopt;
  return version_of(*doc);
}

}  // namespace

std::string cli_latest_url() {
  std::string base = kPublicRegistry;
  // A variable set to an empty string counts as unset. Trailing slashes are stripped next, so a
  // base ending in "//" still joins the path with one slash.
  if (const char* env = std::getenv("npm_config_registry"); env && *env) base = env;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/@tscircuit/cli/latest";
}

void check_cli_version(std::string project_dir) {
  // Its own detached thread: what it throws must not end the server.
  try {
    auto installed = installed_version(project_dir);
    auto latest = latest_version();  // asked even when nothing is installed
    if (!installed || !latest || *installed == *latest) return;
    // Both versions are outside text: the project's package.json, the registry's reply.
    std::string line = escape_controls("HINT: @tscircuit/cli is out of date (installed " + *installed + ", latest " +
                                           *latest + "). Run `brixel upgrade` to refresh.",
                                       LineFeeds::Escape) +
                       "\n";
    (void)!write(2, line.data(), line.size());
  } catch (...) {
    report_error_line("version check error", caught_error());
  }
}

}  // namespace brixel
