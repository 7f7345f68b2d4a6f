// The request and reply that route code works with; the HTTP library stays
// behind http_frame.cpp.
//
// Replies come in three forms (JSON, text, the empty 204) or a file. A route
// sets the content type through one of the send_* helpers, then adds any
// cache headers; the frame appends the cross-origin headers after them
// (unless `cross_origin` is cleared) and writes the headers in that order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/http_client.h"  // HttpHeader
#include "common/local_port.h"   // OwnerLookup, TcpEnd

namespace brixel {

// The target up to, not including, its first "?".
std::string_view target_path(std::string_view target);
// The text after the first "?", up to a second "?"; nothing without "?".
std::optional<std::string_view> target_query(std::string_view target);
// The "&"-separated pieces of a query, in order, empty ones too (no
// decoding): "a=1&&b" gives "a=1", "", "b"; "" gives one empty piece.
std::vector<std::string_view> query_pieces(std::string_view query);

// The request line and headers, as read before any body byte.
struct RequestHead {
  std::string method;               // as sent: "GET", "HEAD", "POST", ...
  std::string target;               // exactly as sent (path and query, no decoding)
  std::vector<HttpHeader> headers;  // in arrival order, values as sent

  std::string_view path() const { return target_path(target); }
  std::optional<std::string_view> query() const { return target_query(target); }
  // First header of that name (case-insensitive).
  std::optional<std::string_view> header(std::string_view name) const;
};

class Request {
 public:
  Request() = default;
  Request(std::string method, std::string target, std::vector<HttpHeader> headers, std::string body)
      : method_(std::move(method)), target_(std::move(target)), headers_(std::move(headers)), body_(std::move(body)) {}
  Request(RequestHead head, std::string body)
      : Request(std::move(head.method), std::move(head.target), std::move(head.headers), std::move(body)) {}

  // As sent: "GET", "HEAD", "POST", ...
  const std::string& method() const { return method_; }
  // The request target exactly as sent (path and query, no decoding).
  const std::string& target() const { return target_; }
  // The target up to, not including, its first "?".
  std::string_view path() const;
  // The text after the first "?", up to a second "?"; nothing without "?".
  std::optional<std::string_view> query() const;

  const std::vector<HttpHeader>& headers() const { return headers_; }
  // First header of that name (case-insensitive).
  std::optional<std::string> header(std::string_view name) const;

  // The whole body as text; an error when it is not valid UTF-8.
  Result<std::string_view> body_text() const;
  // The body as a JSON value: an error when it is not UTF-8 or nests deeper
  // than kMaxJsonDepth (the parser and the writer recurse per level), {}
  // when it is not JSON (an empty body included). Any other JSON value is
  // kept as it is.
  Result<nlohmann::json> body_json() const;
  // The raw bytes, for routes that pass a body on unread.
  const std::string& body_bytes() const { return body_; }

  // The connection's two ends: the client's, and the server's own (the
  // accepted socket's local address); port 0 when unknown.
  const TcpEnd& peer() const { return peer_; }
  const TcpEnd& local() const { return local_; }
  void set_ends(const TcpEnd& peer, const TcpEnd& local) {
    peer_ = peer;
    local_ = local;
  }
  // The user of the connection's client, as the frame looked it up once for
  // the connection; nothing when the frame did not ask.
  const std::optional<OwnerLookup>& client_user() const { return client_user_; }
  void set_client_user(const std::optional<OwnerLookup>& user) { client_user_ = user; }

 private:
  std::string method_;
  std::string target_;
  std::vector<HttpHeader> headers_;
  std::string body_;
  TcpEnd peer_;
  TcpEnd local_;
  std::optional<OwnerLookup> client_user_;
};

// A file sent straight from disk; the route opens the descriptor, so that a
// missing file is the route's to report.
struct FileBody {
  std::shared_ptr<int> fd;  // closed when the last holder lets go
  uint64_t size = 0;
};
// A FileBody that takes over fd.
FileBody owned_file_body(int fd, uint64_t size);

struct Reply {
  int status = 0;                   // 0: no reply yet; the frame then answers the empty 500
  std::vector<HttpHeader> headers;  // in the order they go out
  std::string body;
  // Bytes kept elsewhere and shared by replies (a cached file), sent in
  // place of `body` without a copy.
  std::shared_ptr<const std::string> shared_body;
  std::optional<FileBody> file;
  bool cross_origin = true;  // append the three cross-origin headers
  // Runs on the connection's thread once the reply has been written whole;
  // not run when writing failed.
  std::function<void()> after_write;

  void add_header(std::string name, std::string value);
  // The body that goes out (unless a file does).
  std::string_view body_view() const { return shared_body ? std::string_view(*shared_body) : body; }
};

inline constexpr const char* kTextType = "text/plain; charset=UTF-8";
inline constexpr const char* kJsonType = "application/json";

// Compact JSON, object keys in byte order, non-ASCII as UTF-8.
void send_json(Reply& reply, int status, const nlohmann::json& value);
// The text send_json sends, for replies put together from parts.
std::string json_reply_text(const nlohmann::json& value);
// JSON text that is already serialised (written under a lock, say).
void send_json_text(Reply& reply, int status, std::string json_text);
void send_text(Reply& reply, int status, std::string text);
// The empty 204 reply (an empty text reply).
void send_empty(Reply& reply);
// Any body with its own content type.
void send_body(Reply& reply, int status, std::string body, std::string content_type);
// As send_body, the bytes shared rather than copied.
void send_shared_body(Reply& reply, int status, std::shared_ptr<const std::string> body, std::string content_type);
// The no-store cache set, for routes that must never be cached.
void add_no_store_headers(Reply& reply);
// Referrer-Policy "no-referrer", for pages: the access token in their
// address must not leave in a Referer header.
void add_no_referrer_header(Reply& reply);

// Reading keys of a request body value: the value when the key holds that
// JSON type, nothing otherwise (absent, wrong type, or the body is no object).
std::optional<std::string> json_text_at(const nlohmann::json& body, std::string_view key);
std::optional<bool> json_bool_at(const nlohmann::json& body, std::string_view key);
std::optional<double> json_number_at(const nlohmann::json& body, std::string_view key);

}  // namespace brixel
