#include "server/routes/slingshot.h"

#include <re2/re2.h>

#include <strings.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>

#include "common/access_token.h"
#include "common/embedded_assets.h"
#include "common/http_client.h"
#include "common/utf8.h"
#include "server/access/sender_check.h"
#include "server/core/state.h"
#include "server/project/file_api_paths.h"
#include "server/tsci/tsci_gate.h"

namespace brixel {
namespace {

constexpr size_t kPageLimit = 10u << 20;      // the start page
constexpr size_t kBodyLimit = 64u << 20;      // a proxied answer below 400
constexpr size_t kErrorBodyLimit = 1u << 20;  // a proxied answer of 400 or more

// The page's assignment of its API base; [\t\n\x0B\f\r\x85\p{Z}] is the
// Unicode White_Space set, which plain \s in RE2 is not.
const RE2& api_base_assignment() {
  static const RE2 re(
      R"(window\.TSCIRCUIT_FILESERVER_API_BASE_URL[\t\n\x0B\f\r\x{85}\p{Z}]*=[\t\n\x0B\f\r\x{85}\p{Z}]*"[^"]+";)");
  return re;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// What the RunFrame page sends that tsci dev needs to read its bodies.
constexpr std::array<std::string_view, 1> kForwardedHeaders = {"Content-Type"};

// Headers of one connection only (RFC 9110, section 7.6.1).
constexpr std::array<std::string_view, 9> kHopByHop = {
    "Connection",        "Keep-Alive", "Proxy-Authenticate", "Proxy-Authorization", "Proxy-Connection", "TE", "Trailer",
    "Transfer-Encoding", "Upgrade"};

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool named_in(std::string_view name, const auto& names) {
  return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return same_name(n, name); });
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The header names that the request's Connection headers list.
std::vector<std::string_view> connection_options(const std::vector<HttpHeader>& headers) {
  std::vector<std::string_view> names;
  for (const auto& h : headers) {
    if (!same_name(h.name, "Connection")) continue;
    std::string_view rest = h.value;
    while (!rest.empty()) {
      const size_t comma = rest.find(',');
      names.push_back(trim_blanks(rest.substr(0, comma)));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
  }
  return names;
}

bool breaks_header_line(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The client's own words after "<url>: ".
std::string description(const Error& error, const std::string& url) {
  const std::string prefix = url + ": ";
  if (error.message.rfind(prefix, 0) == 0) return error.message.substr(prefix.size());
  return error.message;
}

// What a request under "/runframe/" asks of tsci dev, as its request target;
// nothing when that cannot go out. tsci dev resolves dot segments itself,
// so the file API checks see the path it will route, and only that path
// goes out, with the query as sent.
std::optional<std::string> upstream_target(const Request& request) {
  const std::optional<std::string> path =
      normalised_upstream_path(request.path().substr(std::string_view("/runframe").size()));
  if (!path) return std::nullopt;
  // The access token is ours alone: tsci dev never sees it.
  std::string target =
      *path == "/standalone.min.js" ? *path : strip_token_param(*path + request.target().substr(request.path().size()));
  if (!is_forwardable_target(target)) return std::nullopt;
  return target;
}

}  // namespace

std::string rewrite_runframe_page(std::string page) {
  RE2::Replace(&page, api_base_assignment(), R"(window.TSCIRCUIT_FILESERVER_API_BASE_URL = "api";)");
  replace_all(page, R"(src="/standalone.min.js")", R"(src="standalone.min.js")");
  return page;
}

std::string add_token_to_runframe_page(std::string page, std::string_view token) {
  std::string param = "?" + std::string(kTokenParam) + "=" + std::string(token);
  replace_all(page, R"(src="standalone.min.js")", R"(src="standalone.min.js)" + param + "\"");
  std::string script(embedded_text("runframe-token.js").value_or(""));
  replace_all(script, "__BRIXEL_TOKEN__", token);
  const std::string tag = "<script>" + script + "</script>";
  static const RE2 head_open(R"(((?i:<head)(?:[\t\n\f\r ][^>]*)?>))");
  re2::StringPiece found;
  if (RE2::PartialMatch(page, head_open, &found)) {
    page.insert(static_cast<size_t>(found.data() - page.data()) + found.size(), tag);
  } else {
    page.insert(0, tag);
  }
  return page;
}

std::vector<HttpHeader> forwarded_request_headers(const std::vector<HttpHeader>& headers) {
  const std::vector<std::string_view> listed = connection_options(headers);
  std::vector<HttpHeader> out;
  for (const auto& h : headers) {
    if (!named_in(h.name, kForwardedHeaders) || named_in(h.name, kHopByHop) || named_in(h.name, listed)) continue;
    if (breaks_header_line(h.name) || breaks_header_line(h.value)) continue;
    out.push_back(h);
  }
  return out;
}

bool is_forwardable_target(std::string_view target) {
  return std::none_of(target.begin(), target.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
  });
}

Status serve_runframe_page(ServerState& state, const Request&, Reply& reply) {
  reply.cross_origin = false;
  HttpRequest req;
  req.url = tsci_dev_address(state) + "/";
  req.timeout = std::chrono::seconds(5);
  req.follow_redirects = false;
  auto answer = tsci_dev_send(state, std::move(req));
  if (!answer) {
    send_text(reply, 503,
              "tsci dev not reachable on port " + std::to_string(state.tsci_port) + ": " + answer.error().message);
    return {};
  }
  if (answer->body.size() > kPageLimit) return Error("RunFrame start page is larger than 10 MiB");
  if (!is_valid_utf8(answer->body)) return Error("RunFrame start page is not valid UTF-8");
  send_body(reply, 200, add_token_to_runframe_page(rewrite_runframe_page(std::move(answer->body)), state.access_token),
            "text/html; charset=utf-8");
  reply.add_header("Cache-Control", "no-cache");
  add_no_referrer_header(reply);
  return {};
}

Status serve_runframe_proxy(ServerState& state, const Request& request, Reply& reply) {
  reply.cross_origin = false;
  // The target goes out verbatim as the request line's target; the URL only
  // names tsci dev's fixed address, so nothing in the request can steer the
  // connection elsewhere.
  const std::optional<std::string> upstream = upstream_target(request);
  if (!upstream) {
    send_text(reply, 400, "Bad Request");
    return {};
  }
  const std::string& target = *upstream;
  HttpRequest req;
  req.url = tsci_dev_address(state) + "/";
  req.request_target = target;
  req.timeout = std::chrono::seconds(30);
  req.follow_redirects = false;
  const std::string& method = request.method();
  if (method == "POST" || method == "PUT") {
    req.method = method;
    req.body = request.body_bytes();
    req.content_type = "application/octet-stream";
    for (const auto& h : forwarded_request_headers(request.headers()))
      if (same_name(h.name, "Content-Type")) {
        req.content_type = h.value;
        break;
      }
  } else if (method == "DELETE") {
    req.method = "DELETE";
  } else {
    req.method = "GET";  // HEAD and every other method
  }
  const std::string_view body = req.body ? std::string_view(*req.body) : std::string_view();
  if (file_api_request_refused(target, req.body ? req.content_type : "", body)) {
    send_text(reply, 400, "Bad Request: the file path leaves the project");
    return {};
  }
  // The gate adds the secret, ours alone: a value the browser sent never
  // passes (only Content-Type does).
  const std::string url = req.url;
  auto answer = tsci_dev_exchange(state, std::move(req));
  if (!answer) {
    send_text(reply, 502, "upstream " + target + ": " + description(answer.error(), url));
    return {};
  }
  std::string content_type = answer->content_type;
  if (answer->status < 400) {
    if (answer->body.size() > kBodyLimit) return Error("upstream " + target + ": body larger than 64 MiB");
    if (content_type.empty()) content_type = "application/octet-stream";
  } else {
    if (answer->body.size() > kErrorBodyLimit) answer->body.resize(kErrorBodyLimit);
    if (content_type.empty()) content_type = "text/plain";
  }
  send_body(reply, answer->status, std::move(answer->body), std::move(content_type));
  return {};
}

}  // namespace brixel
