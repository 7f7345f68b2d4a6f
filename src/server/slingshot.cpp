#include "server/slingshot.h"

#include <re2/re2.h>

#include <chrono>
#include <string>

#include "common/http_client.h"
#include "common/utf8.h"
#include "server/state.h"

namespace brixel {
namespace {

constexpr size_t kPageLimit = 10u << 20;       // the start page
constexpr size_t kBodyLimit = 64u << 20;       // a proxied answer below 400
constexpr size_t kErrorBodyLimit = 1u << 20;   // a proxied answer of 400 or more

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

std::string tsci_base(const ServerState& state) { return "http://127.0.0.1:" + std::to_string(state.tsci_port); }

// The client's own words after "<url>: ".
std::string description(const Error& error, const std::string& url) {
  const std::string prefix = url + ": ";
  if (error.message.rfind(prefix, 0) == 0) return error.message.substr(prefix.size());
  return error.message;
}

}  // namespace

std::string rewrite_runframe_page(std::string page) {
  RE2::Replace(&page, api_base_assignment(), R"(window.TSCIRCUIT_FILESERVER_API_BASE_URL = "api";)");
  replace_all(page, R"(src="/standalone.min.js")", R"(src="standalone.min.js")");
  return page;
}

Status serve_runframe_page(ServerState& state, const Request&, Reply& reply) {
  reply.cross_origin = false;
  HttpRequest req;
  req.url = tsci_base(state) + "/";
  req.timeout = std::chrono::seconds(5);
  req.follow_redirects = false;
  auto answer = http_send(req);
  if (!answer) {
    send_text(reply, 503, "tsci dev not reachable on port " + std::to_string(state.tsci_port) + ": " +
                              answer.error().message);
    return {};
  }
  if (answer->body.size() > kPageLimit) return Error("RunFrame start page is larger than 10 MiB");
  if (!is_valid_utf8(answer->body)) return Error("RunFrame start page is not valid UTF-8");
  send_body(reply, 200, rewrite_runframe_page(std::move(answer->body)), "text/html; charset=utf-8");
  reply.add_header("Cache-Control", "no-cache");
  return {};
}

Status serve_runframe_proxy(ServerState& state, const Request& request, Reply& reply) {
  reply.cross_origin = false;
  // The target goes out verbatim as the request line's target; the URL only
  // names tsci dev's fixed address, so nothing in the request can steer the
  // connection elsewhere.
  const std::string target = request.path() == "/runframe/standalone.min.js"
                                 ? std::string("/standalone.min.js")
                                 : request.target().substr(std::string_view("/runframe").size());
  HttpRequest req;
  req.url = tsci_base(state) + "/";
  req.request_target = target;
  req.timeout = std::chrono::seconds(30);
  req.follow_redirects = false;
  const std::string& method = request.method();
  if (method == "POST" || method == "PUT") {
    req.method = method;
    req.body = request.body_bytes();
    req.content_type = request.header("Content-Type").value_or("application/octet-stream");
  } else if (method == "DELETE") {
    req.method = "DELETE";
  } else {
    req.method = "GET";  // HEAD and every other method
  }
  auto answer = http_exchange(req);
  if (!answer) {
    send_text(reply, 502, "upstream " + target + ": " + description(answer.error(), req.url));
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
