/*
 * Gives routes their view of a request and their ways to fill a reply. The request accessors work
 * from the stored target, headers and body on each call and cache nothing. Every send_* function
 * ends in send_body, which clears the headers and any earlier body, so extra headers must be added
 * after it. The json_*_at readers then pick typed values out of a parsed body.
 */
#include "server/http/http.h"

#include <strings.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "common/json_depth.h"
#include "common/utf8.h"

namespace brixel {

namespace {

const HttpHeader* find_header(const std::vector<HttpHeader>& headers, std::string_view name) {
  for (const auto& h : headers) {
    // Comparing sizes first keeps a mere prefix from matching and bounds the comparison.
    if (h.name.size() == name.size() && strncasecmp(h.name.data(), name.data(), name.size()) == 0) return &h;
  }
  return nullptr;
}

}  // namespace

std::string_view target_path(std::string_view target) { return target.substr(0, target.find('?')); }

std::optional<std::string_view> target_query(std::string_view target) {
  size_t q = target.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view rest = target.substr(q + 1);
  // "/a?x=1?y=2" gives "x=1", while "/a?" gives an empty query rather than none.
  return rest.substr(0, rest.find('?'));
}

std::vector<std::string_view> query_pieces(std::string_view query) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const size_t amp = query.find('&');
    pieces.push_back(query.substr(0, amp));
    // The last piece is pushed before this test, so "a&" gives "a" and then an empty piece.
    if (amp == std::string_view::npos) return pieces;
    query.remove_prefix(amp + 1);
  }
}

std::optional<std::string_view> RequestHead::header(std::string_view name) const {
  const HttpHeader* h = find_header(headers, name);
  if (!h) return std::nullopt;
  // The view points into this head's header list and is valid only while that stays unchanged;
  // Request::header returns a copy instead.
  return std::string_view(h->value);
}

std::string_view Request::path() const { return target_path(target_); }

std::optional<std::string_view> Request::query() const { return target_query(target_); }

std::optional<std::string> Request::header(std::string_view name) const {
  const HttpHeader* h = find_header(headers_, name);
  if (!h) return std::nullopt;
  return h->value;
}

Result<std::string_view> Request::body_text() const {
  if (!is_valid_utf8(body_)) return Error("request body is not valid UTF-8");
  return std::string_view(body_);
}

Result<nlohmann::json> Request::body_json() const {
  auto text = body_text();
  if (!text) return std::move(text).error();
  // The depth has to be measured on the text before parse runs, since parsing is what recurses.
  if (!json_depth_within(*text, kMaxJsonDepth))
    return Error("request body nests deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  // A body that is not JSON counts as the empty object.
  nlohmann::json value = nlohmann::json::parse(text->begin(), text->end(), nullptr, false);
  if (value.is_discarded()) return nlohmann::json::object();
  return value;
}

void Reply::add_header(std::string name, std::string value) { headers.push_back({std::move(name), std::move(value)}); }

// The caller must not close fd afterwards: the deleter closes it and frees the int when the last
// copy of the pointer goes.
FileBody owned_file_body(int fd, uint64_t size) {
  return FileBody{std::shared_ptr<int>(new int(fd),
                                       [](int* p) {
                                         close(*p);
                                         delete p;
                                       }),
                  size};
}

void send_body(Reply& reply, int status, std::string body, std::string content_type) {
  reply.status = status;
  reply.body = std::move(body);
  // body_view prefers shared_body, so one left from an earlier call would hide the new body; a
  // leftover file would go out in place of both.
  reply.shared_body.reset();
  reply.file.reset();
  reply.headers.clear();
  reply.add_header("Content-Type", std::move(content_type));
}

void send_shared_body(Reply& reply, int status, std::shared_ptr<const std::string> body, std::string content_type) {
  send_body(reply, status, "", std::move(content_type));
  // Set after send_body, which would otherwise reset it.
  reply.shared_body = std::move(body);
}

void send_json_text(Reply& reply, int status, std::string json_text) {
  send_body(reply, status, std::move(json_text), kJsonType);
}

std::string json_reply_text(const nlohmann::json& value) {
  // With the replace handler, invalid UTF-8 in a string becomes U+FFFD; the default handler would
  // throw. The -1 asks for output without line breaks or indentation.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void send_json(Reply& reply, int status, const nlohmann::json& value) {
  send_json_text(reply, status, json_reply_text(value));
}

void send_text(Reply& reply, int status, std::string text) { send_body(reply, status, std::move(text), kTextType); }

void send_empty(Reply& reply) { send_text(reply, 204, ""); }

// These are appended, not replaced, so a Cache-Control header added earlier would go out as well.
void add_no_store_headers(Reply& reply) {
  reply.add_header("Cache-Control", "no-store, no-cache, must-revalidate, proxy-revalidate");
  reply.add_header("Pragma", "no-cache");
  reply.add_header("Surrogate-Control", "no-store");
}

void add_no_referrer_header(Reply& reply) { reply.add_header("Referrer-Policy", "no-referrer"); }

namespace {
// The pointer leads into `body` and must not outlive it. A null value is still found here, and the
// callers' type tests turn it away.
const nlohmann::json* member(const nlohmann::json& body, std::string_view key) {
  if (!body.is_object()) return nullptr;
  auto it = body.find(key);
  return it == body.end() ? nullptr : &*it;
}
}  // namespace

std::optional<std::string> json_text_at(const nlohmann::json& body, std::string_view key) {
  const auto* v = member(body, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<bool> json_bool_at(const nlohmann::json& body, std::string_view key) {
  const auto* v = member(body, key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

std::optional<double> json_number_at(const nlohmann::json& body, std::string_view key) {
  const auto* v = member(body, key);
  // Integers count as numbers too: 3 gives 3.0, but the string "3" gives nothing.
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

}  // namespace brixel
