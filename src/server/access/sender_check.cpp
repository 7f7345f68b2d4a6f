#include "server/access/sender_check.h"

#include <algorithm>
#include <cctype>

#include "common/access_token.h"

namespace brixel {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The host name of a Host header value ("name", "name:port", "[v6]:port"),
// nothing when it is malformed.
std::optional<std::string> host_name(std::string_view value) {
  std::string_view name = value;
  std::string_view port;
  if (!value.empty() && value.front() == '[') {
    size_t close = value.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    name = value.substr(0, close + 1);
    std::string_view rest = value.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
    }
  } else if (size_t colon = value.find(':'); colon != std::string_view::npos) {
    name = value.substr(0, colon);
    port = value.substr(colon + 1);
  }
  if (name.empty() || !all_digits(port)) return std::nullopt;
  return lower(name);
}

// "scheme://authority" of a URL, lower case; nothing without "://".
std::optional<std::string> origin_of(std::string_view url) {
  size_t sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  size_t end = url.find_first_of("/?#", sep + 3);
  std::string_view origin = url.substr(0, end);
  if (origin.size() == sep + 3) return std::nullopt;
  return lower(origin);
}

}  // namespace

SenderPolicy make_sender_policy(uint16_t port, std::optional<std::string_view> proxy_uri, std::string token) {
  SenderPolicy policy;
  policy.token = std::move(token);
  policy.hosts = {"127.0.0.1", "localhost", "[::1]"};
  const std::string p = std::to_string(port);
  for (const auto& h : policy.hosts) policy.origins.push_back("http://" + h + ":" + p);
  if (proxy_uri) {
    std::string uri(*proxy_uri);
    for (size_t at; (at = uri.find("{{port}}")) != std::string::npos;) uri.replace(at, 8, p);
    if (auto origin = origin_of(uri)) {
      policy.origins.push_back(*origin);
      // The proxy may pass its own Host on; a userinfo part never names a host.
      std::string authority = origin->substr(origin->find("://") + 3);
      authority = authority.substr(authority.rfind('@') + 1);
      if (auto name = host_name(authority)) policy.hosts.push_back(*name);
    }
  }
  return policy;
}

bool sender_allowed(const SenderPolicy& policy, std::optional<std::string_view> host,
                    std::optional<std::string_view> origin) {
  if (host) {
    auto name = host_name(*host);
    if (!name || std::find(policy.hosts.begin(), policy.hosts.end(), *name) == policy.hosts.end()) return false;
  }
  if (origin && *origin != "null") {
    if (std::find(policy.origins.begin(), policy.origins.end(), lower(*origin)) == policy.origins.end()) return false;
  }
  return true;
}

std::optional<std::string_view> request_token(const RequestHead& head) {
  if (auto value = head.header(kTokenHeader)) return value;
  const std::string_view target = head.target;
  const size_t question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  for (std::string_view piece : query_pieces(target.substr(question + 1))) {
    const size_t eq = piece.find('=');
    if (piece.substr(0, eq) == kTokenParam)
      return eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
  }
  return std::nullopt;
}

std::string strip_token_param(std::string_view target) {
  const size_t question = target.find('?');
  if (question == std::string_view::npos) return std::string(target);
  std::string kept;
  for (std::string_view piece : query_pieces(target.substr(question + 1))) {
    if (piece.substr(0, piece.find('=')) == kTokenParam) continue;
    if (!kept.empty()) kept += '&';
    kept.append(piece);
  }
  std::string out(target.substr(0, question));
  if (!kept.empty()) out.append("?").append(kept);
  return out;
}

GateVerdict admit_request(const SenderPolicy& policy, const RequestHead& head, bool has_body, RouteAccess access) {
  // A preflight carries no token and reveals nothing; the page's own files
  // hold no project data; the ticket exchange wants a ticket instead. All
  // still need a loopback Host and a known origin.
  const bool needs_token = head.method != "OPTIONS" && access == RouteAccess::Token;
  // Anyone may send those, so they take no body: it is never read.
  if (!needs_token && has_body) return {Refusal{413, "Payload Too Large"}};
  auto token = request_token(head);
  const bool token_shown = token && token_matches(policy.token, *token);
  if (needs_token && !token_shown) return {Refusal{}};
  const auto origin = head.header("Origin");
  if (!sender_allowed(policy, head.header("Host"), origin)) return {Refusal{}};
  // The ticket stands in for the token, so it is traded only with the page's
  // own origins: an opaque one is any site's sandboxed frame, or a file.
  if (access == RouteAccess::Ticket && origin && lower(*origin) == "null") return {Refusal{}};
  return {std::nullopt, token_shown};
}

}  // namespace brixel
