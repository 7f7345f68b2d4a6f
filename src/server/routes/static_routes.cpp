// The embedded page and assets, the project's build outputs and its JSON
// documents. Build outputs are looked up on disk on every request, so a
// rebuild shows at once; their bytes are read and checked once per version
// of the file (server/project/project_files.h). The project's files come from
// whoever wrote the project: each goes out under a policy that lets a
// browser run nothing of it (server/http/content_policy.h).
#include "server/routes/static_routes.h"

#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <utility>

#include "common/access_token.h"
#include "common/base64.h"
#include "common/embedded_assets.h"
#include "common/file_read.h"
#include "common/project_layout.h"
#include "common/utf8.h"
#include "server/access/sender_check.h"
#include "server/access/ticket_spending.h"
#include "server/core/state.h"
#include "server/http/accept_encoding.h"
#include "server/http/content_policy.h"
#include "server/project/files.h"
#include "server/project/project_files.h"

namespace brixel {

namespace {

constexpr const char* kHtmlType = "text/html; charset=utf-8";
constexpr const char* kScriptType = "application/javascript; charset=utf-8";

enum class Caching { None, NoCache, NoStore };

void add_caching(Reply& reply, Caching caching) {
  if (caching == Caching::NoStore) add_no_store_headers(reply);
  if (caching == Caching::NoCache) reply.add_header("Cache-Control", "no-cache");
}

// An embedded file's bytes (its gzip copy or itself), copied once and
// shared by every reply that sends them: a client that never reads the
// viewer library then holds no copy of its own.
std::shared_ptr<const std::string> shared_asset(ServerState& state, std::string_view name, bool gzip) {
  auto& copies = state.caches.asset_copies;
  std::lock_guard lock(copies.mutex);
  auto& copy = copies.value[{std::string(name), gzip}];
  if (!copy) {
    const auto bytes = gzip ? embedded_asset_gzip(name) : embedded_asset(name);
    copy = std::make_shared<const std::string>(bytes.value_or(""));
  }
  return copy;
}

// A client that takes gzip gets the copy compressed at build time, with the
// same content type and cache headers and the encoding headers after them.
void send_embedded(ServerState& state, const Request& request, Reply& reply, std::string_view name, const char* type,
                   Caching caching) {
  const std::optional<std::string> accept = request.header("Accept-Encoding");
  const bool gzip = accepts_gzip(accept) && embedded_asset_gzip(name);
  send_shared_body(reply, 200, shared_asset(state, name, gzip), type);
  add_caching(reply, caching);
  if (gzip) {
    reply.add_header("Content-Encoding", "gzip");
    reply.add_header("Vary", "Accept-Encoding");
  }
}

struct BuildOutput {
  std::string_view path;
  const char* file;
  bool text;  // read as UTF-8 text (SVG) rather than bytes (PNG)
  const char* type;
  const char* missing;
};

constexpr BuildOutput kBuildOutputs[] = {
    {"/pcb.svg", "pcb.svg", true, "image/svg+xml",
     "PCB SVG not built yet \u2014 run `bunx tsci build lib/index.tsx --svgs`"},
    {"/schematic.svg", "schematic.svg", true, "image/svg+xml",
     "Schematic SVG not built yet \u2014 run `bunx tsci build lib/index.tsx --svgs`"},
    {"/pcb.png", "pcb.png", false, "image/png",
     "pcb.png not built yet \u2014 run `bunx tsci build lib/index.tsx --pcb-png`"},
    {"/3d.png", "3d.png", false, "image/png",
     "3d.png not built yet \u2014 run `bunx tsci build lib/index.tsx --3d-png`"},
};

// A page that holds the token from a ticket goes to the document that
// asked for it alone: never stored, and readable by no other origin.
void hand_to_this_document(Reply& reply) {
  add_no_store_headers(reply);
  reply.cross_origin = false;
}

// Whether this request spends a ticket on the page: only the browser
// loading the page itself may. Nothing when a quick lookup cannot tell.
std::optional<bool> ticket_spent(ServerState& state, const Request& request, OwnerLookupWay way) {
  const std::string_view ticket = ticket_of(request);
  if (ticket.empty() || !is_document_navigation(request)) return false;
  return redeem_ticket(state, request, ticket, way);
}

// The embedded page's policy, its script digests worked out once.
const std::string& embedded_page_policy() {
  static const std::string policy = page_policy(embedded_asset("index.html").value_or(""));
  return policy;
}

// False, with the reply untouched, when a quick lookup cannot tell.
bool send_shell_page(ServerState& state, const Request& request, Reply& reply, OwnerLookupWay way) {
  const std::optional<bool> spent = ticket_spent(state, request, way);
  if (!spent) return false;
  // Read anew on every request, so a page under development shows on reload.
  std::optional<std::string> page;
  const char* override_path = std::getenv("BRIXEL_SHELL_PATH");
  if (override_path && is_valid_utf8(override_path)) page = read_text_file(override_path);
  const std::string policy = page ? page_policy(*page) : embedded_page_policy();
  if (*spent) {
    if (!page) page = std::string(embedded_asset("index.html").value_or(""));
    send_body(reply, 200, with_token_meta(*page, state.access_token), kHtmlType);
    hand_to_this_document(reply);
  } else if (page) {
    send_body(reply, 200, std::move(*page), kHtmlType);
    add_no_store_headers(reply);
  } else {
    send_embedded(state, request, reply, "index.html", kHtmlType, Caching::NoStore);
  }
  add_no_referrer_header(reply);
  add_page_policy(reply, policy);
  return true;
}

// The preview's images inlined, so that they need no token in an address
// and, shown as <img>, run nothing. One that cannot be read (or above this
// size) keeps its address, which the page cannot authorise: a broken image.
constexpr uint64_t kMaxInlinedImage = 32u << 20;

std::optional<std::string> inlined_image(const std::string& project_dir, std::string_view name) {
  for (const auto& output : kBuildOutputs) {
    if (output.file != name) continue;
    struct stat status {};
    auto fd = open_regular_file(build_file(project_dir, output.file), status, kMaxInlinedImage);
    if (!fd) return std::nullopt;
    auto bytes = read_fd_bytes(*fd, kMaxInlinedImage);
    close(*fd);
    if (!bytes || (output.text && !is_valid_utf8(*bytes))) return std::nullopt;
    return std::string("data:") + output.type + ";base64," + base64_text(*bytes);
  }
  return std::nullopt;
}

std::string preview_with_images(const ServerState& state) {
  std::string page(embedded_asset("preview.html").value_or(""));
  for (const std::string_view name : {"3d.png", "pcb.svg", "schematic.svg"}) {
    const std::string source = "src=\"" + std::string(name) + "\"";
    const size_t at = page.find(source);
    if (at == std::string::npos) continue;
    if (auto uri = inlined_image(state.project_dir.native(), name))
      page.replace(at, source.size(), "src=\"" + *uri + "\"");
  }
  return page;
}

bool send_preview_fallback(ServerState& state, const Request& request, Reply& reply, OwnerLookupWay way) {
  const std::optional<bool> spent = ticket_spent(state, request, way);
  if (!spent) return false;
  // Opened with the token in its address (a navigation carries no header)
  // or with a ticket, the page comes with its images inside.
  const auto token = request_token(RequestHead{request.method(), request.target(), {}});
  const bool authorised = *spent || (token && token_matches(state.access_token, *token));
  if (authorised && !*spent && way == OwnerLookupWay::Quick) return false;  // the reading is a worker's
  if (authorised) {
    send_body(reply, 200, preview_with_images(state), kHtmlType);
    if (*spent) {
      hand_to_this_document(reply);
    } else {
      add_caching(reply, Caching::NoCache);
    }
  } else {
    send_embedded(state, request, reply, "preview.html", kHtmlType, Caching::NoCache);
  }
  add_no_referrer_header(reply);
  add_no_script_page_policy(reply);
  return true;
}

}  // namespace

Status serve_shell_page(ServerState& state, const Request& request, Reply& reply) {
  send_shell_page(state, request, reply, OwnerLookupWay::Full);
  return {};
}

bool serve_shell_page_quickly(ServerState& state, const Request& request, Reply& reply) {
  return send_shell_page(state, request, reply, OwnerLookupWay::Quick);
}

Status serve_style_or_icon(ServerState& state, const Request& request, Reply& reply) {
  if (request.path() == "/velk.css") {
    send_embedded(state, request, reply, "velk.css", "text/css; charset=utf-8", Caching::None);
  } else {
    send_embedded(state, request, reply, "favicon.svg", "image/svg+xml", Caching::None);  // the .ico path too
  }
  return {};
}

Status serve_embedded_script(ServerState& state, const Request& request, Reply& reply) {
  const std::string_view name = request.path().substr(1);
  const char* type = name == "js/environmentSpecular.env" ? "application/octet-stream" : kScriptType;
  send_embedded(state, request, reply, name, type, Caching::NoStore);
  return {};
}

Status serve_preview_fallback(ServerState& state, const Request& request, Reply& reply) {
  send_preview_fallback(state, request, reply, OwnerLookupWay::Full);
  return {};
}

bool serve_preview_fallback_quickly(ServerState& state, const Request& request, Reply& reply) {
  return send_preview_fallback(state, request, reply, OwnerLookupWay::Quick);
}

Status serve_build_output(ServerState& state, const Request& request, Reply& reply) {
  for (const auto& output : kBuildOutputs) {
    if (request.path() != output.path) continue;
    const auto file = state.caches.project_files.read(build_file(state.project_dir.native(), output.file));
    if (!file || (output.text && !file->utf8)) {
      send_text(reply, 404, output.missing);
      return {};
    }
    send_file_bytes(reply, 200, *file, output.type);
    add_caching(reply, Caching::NoCache);
    add_project_file_headers(reply);
    return {};
  }
  send_text(reply, 404, "Not found");
  return {};
}

Status serve_project_json(ServerState& state, const Request& request, Reply& reply) {
  const bool circuit = request.path() == "/circuit.json";
  const std::string file =
      circuit ? build_file(state.project_dir.native(), kCircuitJson) : state.project_dir.native() + "/walkthrough.json";
  // Sent as it is on disk: neither parsed nor re-serialised.
  if (auto text = state.caches.project_files.read(file); text && text->utf8) {
    send_file_bytes(reply, 200, *text, kJsonType);
    add_project_file_headers(reply);
  } else {
    send_json_text(reply, 404,
                   circuit ? R"({"error":"circuit.json not built"})" : R"({"error":"no project walkthrough.json"})");
  }
  return {};
}

namespace {

// Just past the first `<name ...>` tag (case-insensitive, quoted attribute
// values skipped): npos without one. "<head" does not match "<header".
size_t past_tag(std::string_view page, std::string_view name) {
  for (size_t at = page.find('<'); at != std::string_view::npos; at = page.find('<', at + 1)) {
    const std::string_view rest = page.substr(at + 1);
    if (rest.size() <= name.size() || strncasecmp(rest.data(), name.data(), name.size()) != 0) continue;
    if (std::string_view(" \t\n\f\r/>").find(rest[name.size()]) == std::string_view::npos) continue;
    char quote = 0;
    for (size_t i = at + 1 + name.size(); i < page.size(); ++i) {
      const char c = page[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        return i + 1;
      }
    }
    return std::string_view::npos;
  }
  return std::string_view::npos;
}

std::string escape_attribute(std::string_view value) {
  std::string out;
  for (const char c : value) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string with_token_meta(std::string_view page, std::string_view token) {
  // Never before the doctype, which would put the page in quirks mode; a
  // meta met before any head makes the parser open one around it.
  size_t at = past_tag(page, "head");
  if (at == std::string_view::npos) at = past_tag(page, "html");
  if (at == std::string_view::npos) at = past_tag(page, "!doctype");
  if (at == std::string_view::npos) at = 0;
  std::string out(page.substr(0, at));
  out += "<meta name=\"brixel-token\" content=\"" + escape_attribute(token) + "\">";
  out.append(page.substr(at));
  return out;
}

}  // namespace brixel
