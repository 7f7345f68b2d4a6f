/*
 * Opens the viewer page as a tab in the host workspace by running velk-cli, and builds the URL
 * that tab loads. Both entry points list the open tabs, pick a web-view pane and add the new tab
 * to it. open_host_tab is handed a ticket by its caller, while run_open finds the running server's
 * token and requests a ticket itself. They also differ in how they choose the pane and in which
 * failures they return.
 */
#include "cli/preview/host_tab.h"

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <vector>

#include "cli/client/server_client.h"
#include "cli/client/unreachable.h"
#include "cli/output/status_line.h"
#include "common/access_token.h"
#include "common/path_lookup.h"
#include "common/process.h"
#include "common/utf8.h"

namespace brixel {
namespace {

using nlohmann::json;

// Serves both to recognise existing panes and as the type of the tab that is added, so the two
// stay in step.
constexpr const char* kWebViewPaneType = "velk/a1b2c3d4-0031-4000-a000-000000000031";
constexpr const char* kNoVelkCli = "velk-cli not found on PATH (the Ostrel workspace tool that opens the viewer tab)";

bool velk_cli_missing() { return !find_on_path("velk-cli"); }

// A clock set before 1970 gives 0, since a negative count would wrap to a huge unsigned value.
uint64_t unix_now_ms() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// A value that is not valid UTF-8 counts as unset; it would otherwise reach initial_state_json,
// where dump() throws on such text.
std::optional<std::string> proxy_uri_from_env() {
  const char* raw = std::getenv("VSCODE_PROXY_URI");
  if (!raw || !is_valid_utf8(raw)) return std::nullopt;
  return std::string(raw);
}

// The search resumes after the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The tab listing, read as JSON. Fails when velk-cli cannot be started or
// its output is not JSON; the exit status is not looked at.
Result<json> list_tabs() {
  SpawnOptions opts;
  opts.argv = {"velk-cli", "ostrel", "workspace", "tabs"};
  opts.out = Stdio::Pipe;
  // Error output is piped as well, which keeps it apart from the JSON on standard output.
  opts.err = Stdio::Pipe;
  auto ran = run_capture(opts);
  if (!ran) return std::move(ran).error();
  try {
    return json::parse(utf8_lossy(ran->out));
  } catch (const json::exception& e) {
    return Error(e.what());
  }
}

// The result points into doc, which must stay alive and unchanged while it is used.
const json* tabs_array(const json& doc) {
  if (!doc.is_object()) return nullptr;
  auto it = doc.find("tabs");
  if (it == doc.end() || !it->is_array()) return nullptr;
  return &*it;
}

// The type is tested before get_ref, which throws when the value is not a string.
bool is_web_view(const json& el) {
  if (!el.is_object()) return false;
  auto type = el.find("panelType");
  return type != el.end() && type->is_string() && type->get_ref<const std::string&>() == kWebViewPaneType;
}

// Runs add-tab with inherited streams; an error only when it cannot start.
Result<bool> add_tab(const std::string& pane_id, const std::string& url, const std::string& tab_name,
                     const std::string& display_icon) {
  SpawnOptions opts;
  opts.argv = {"velk-cli",        "ostrel",
               "workspace",       "add-tab",
               "--panel-id",      pane_id,
               "--panel-type",    kWebViewPaneType,
               "--display-name",  tab_name,
               "--display-icon",  display_icon,
               "--initial-state", initial_state_json(url)};
  opts.in = Stdio::Inherit;
  auto child = spawn_process(opts);
  if (!child) return std::move(child).error();
  auto status = wait_child(child->pid);
  // False covers both a failed wait and an unsuccessful exit of the tool.
  return status.ok() && status->success();
}

// A ticket from the running server (the reply {"ticket": "<hex>"}).
Result<std::string> request_ticket(uint16_t port) {
  auto reply = server_post_empty(port, "/ticket", std::chrono::seconds(2));
  if (!reply) return std::move(reply).error();
  auto doc = parse_json_reply(reply->body);
  if (!doc) return std::move(doc).error();
  // On a value that is not an object, find() returns end(), so such a reply also ends in the "no
  // ticket" error.
  auto ticket = doc->find("ticket");
  if (ticket == doc->end() || !ticket->is_string() || ticket->get_ref<const std::string&>().empty())
    return Error(server_address(port) + "/ticket: the reply holds no ticket");
  return ticket->get<std::string>();
}

}  // namespace

// The ticket is inserted without escaping, so it must need none. With port 8080 and no proxy the
// path and query become "/?_cb=<now_ms>&" followed by the ticket parameter; a proxy pattern ending
// in "/{{port}}/" ends in "/8080/".
std::string viewer_url(uint16_t port, const std::optional<std::string>& proxy_uri, uint64_t now_ms,
                       std::string_view ticket) {
  std::string base;
  if (proxy_uri) {
    base = *proxy_uri;
    replace_all(base, "{{port}}", std::to_string(port));
  } else {
    base = "http://127.0.0.1:" + std::to_string(port) + "/";
  }
  // A base that already holds a query is extended with "&", as a second "?" would not start a new
  // one.
  const char* sep = base.find('?') != std::string::npos ? "&" : "?";
  return base + sep + "_cb=" + std::to_string(now_ms) + "&" + std::string(kTicketParam) + "=" + std::string(ticket);
}

// Reads the environment and the clock here, so the longer overload depends on its arguments alone.
std::string viewer_url(uint16_t port, std::string_view ticket) {
  return viewer_url(port, proxy_uri_from_env(), unix_now_ms(), ticket);
}

std::string initial_state_json(std::string_view url) {
  // Built as a JSON value so quotes or backslashes in the URL stay inside the string.
  return json{{"url", std::string(url)}}.dump();
}

Status check_host_tab_tool() {
  if (velk_cli_missing()) return Error(std::string(kNoVelkCli) + "; pass --no-open to skip the tab");
  return {};
}

// The missing tool is tested first, so it gets its own message instead of a failed spawn.
Status open_host_tab(uint16_t port, std::string_view ticket, const std::string& tab_name,
                     const std::string& display_icon) {
  if (Status s = check_host_tab_tool(); !s) return s;
  const std::string url = viewer_url(port, ticket);
  auto doc = list_tabs();
  if (!doc) return std::move(doc).error();
  const json* tabs = tabs_array(*doc);
  if (!tabs) return Error("velk-cli workspace tabs returned no tabs array");
  const std::string* pane_id = nullptr;
  // Takes the first web view whose panelId is text and passes over those without one. pane_id
  // points into doc, so doc has to outlive the add_tab call.
  for (const auto& el : *tabs) {
    if (!is_web_view(el)) continue;
    auto id = el.find("panelId");
    if (id == el.end() || !id->is_string()) continue;
    pane_id = &id->get_ref<const std::string&>();
    break;
  }
  if (!pane_id)
    return Error(
        "no existing Web View pane found. Split a new pane with `velk-cli ostrel workspace split` "
        "or open any web view tab first, then re-run `brixel start`. (Refusing to place over "
        "non-web-view panes per the 'never cover VS Code' rule.)");
  auto added = add_tab(*pane_id, url, tab_name, display_icon);
  if (!added) return std::move(added).error();
  if (!*added)
    return Error("velk-cli workspace add-tab failed (is another tab already named '" + tab_name +
                 "'? pass --tab-name to override)");
  return {};
}

Status run_open(const OpenArgs& args) {
  // The tab's page needs the server's token: no token file, no server.
  const std::string server = server_address(args.port);
  // Looked up before the tool check because the hint for a missing velk-cli can then include the
  // token, making its address complete. A failed lookup is reported only once the tool is known to
  // exist.
  auto token = server_token(args.port, server + "/");
  if (velk_cli_missing()) {
    const std::string page = token ? server + "/?" + std::string(kTokenParam) + "=" + *token : server + "/";
    print_error(kNoVelkCli);
    print_hint_string("outside Ostrel, open " + page +
                      " in a browser; `brixel start --no-open` runs a preview without the tab");
    return Error("velk-cli not found");
  }
  if (!token) return report_unreachable(token.error());
  // The tab's URL carries this ticket, not the token itself.
  auto ticket = request_ticket(args.port);
  if (!ticket) return report_unreachable(ticket.error());
  const std::string url = viewer_url(args.port, *ticket);
  auto doc = list_tabs();
  if (!doc) return std::move(doc).error();
  // Only the first web-view element decides, and it needs a non-empty id.
  const std::string* pane_id = nullptr;
  if (const json* tabs = tabs_array(*doc)) {
    for (const auto& el : *tabs) {
      if (!is_web_view(el)) continue;
      auto id = el.find("panelId");
      if (id != el.end() && id->is_string() && !id->get_ref<const std::string&>().empty())
        pane_id = &id->get_ref<const std::string&>();
      // Leaves the loop even when the id was missing or empty, so a later web view is not tried.
      break;
    }
  }
  // A missing pane and an unsuccessful add-tab are printed as errors but return a successful
  // status; only a tool that cannot be started returns its error from here on.
  if (!pane_id) {
    print_error("no webview leaf pane found");
    return {};
  }
  auto added = add_tab(*pane_id, url, args.tab_name, args.display_icon);
  if (!added) return std::move(added).error();
  if (!*added) {
    print_error("velk-cli workspace add-tab failed");
    return {};
  }
  print_ok_string("tab '" + args.tab_name + "' opened pointing at " + url);
  return {};
}

}  // namespace brixel
