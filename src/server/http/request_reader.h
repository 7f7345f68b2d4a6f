// One request as Beast's parser reads it: the head first, so that the
// head-stage gate can refuse a request before any of its body is read, then
// the body into memory. Header values stay as sent; the framing faults that
// Beast lets through (two Host headers, Content-Length beside a
// Transfer-Encoding it does not reject, any coding but a lone chunked) are
// noted for the frame to refuse.
#pragma once

#include <atomic>
#include <boost/beast/http/basic_parser.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "server/http/http.h"

namespace brixel {

enum class HeadFault {
  None,
  DuplicateHost,
  LengthAndEncoding,  // Content-Length and Transfer-Encoding together
  UnsupportedCoding,  // a transfer coding other than chunked (501)
  BadChunking,        // chunked more than once, or a Transfer-Encoding naming nothing
};

// The bytes that the bodies of all connections may hold at once.
class BodyBudget {
 public:
  explicit BodyBudget(uint64_t limit) : limit_(limit) {}
  // False, taking nothing, when that many would go past the limit.
  bool take(uint64_t bytes);
  void give_back(uint64_t bytes) { used_.fetch_sub(bytes); }

 private:
  const uint64_t limit_;
  std::atomic<uint64_t> used_{0};
};

// A share of a BodyBudget, given back when it goes.
class BodyHold {
 public:
  BodyHold() = default;
  BodyHold(BodyHold&& other) noexcept
      : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}
  BodyHold& operator=(BodyHold&& other) noexcept;
  ~BodyHold() { release(); }

  // Takes `bytes` more from `budget`; false when it has no room for them.
  bool grow(BodyBudget& budget, uint64_t bytes);
  void release();

 private:
  BodyBudget* budget_ = nullptr;
  uint64_t bytes_ = 0;
};

class RequestReader final : public boost::beast::http::basic_parser<true> {
 public:
  // Limits from server/http/http_limits.h: head bytes and lines now, the body
  // limit once the head has passed (set_body_limit).
  RequestReader();

  RequestHead& head() { return head_; }
  int version() const { return version_; }  // 10 or 11
  HeadFault fault() const { return fault_; }
  bool expects_continue() const { return expects_continue_; }
  // Counts chunked bodies as they arrive, against `bytes` and against the
  // shared budget; Content-Length is for the frame to check and take from
  // the budget before reading (take_from_budget).
  void set_body_limit(uint64_t bytes, BodyBudget& budget) {
    body_limit(bytes);
    budget_ = &budget;
  }
  bool take_from_budget(uint64_t bytes) { return budget_ && hold_.grow(*budget_, bytes); }
  // A chunk found the budget spent (the read then fails).
  bool over_budget() const { return over_budget_; }
  std::string take_body() { return std::move(body_); }
  // The body's share of the budget, to keep as long as the body lives.
  BodyHold take_hold() { return std::move(hold_); }

 private:
  using string_view = boost::beast::string_view;
  using error_code = boost::beast::error_code;

  void on_request_impl(boost::beast::http::verb, string_view method, string_view target, int version,
                       error_code&) override;
  void on_response_impl(int, string_view, int, error_code& ec) override;
  void on_field_impl(boost::beast::http::field name, string_view name_text, string_view value, error_code& ec) override;
  void on_header_impl(error_code&) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code&) override;
  std::size_t on_body_impl(string_view body, error_code&) override;
  void on_chunk_header_impl(std::uint64_t size, string_view, error_code& ec) override;
  std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code&) override;
  void on_finish_impl(error_code&) override {}

  RequestHead head_;
  std::string body_;
  int version_ = 11;
  size_t lines_ = 0;
  size_t hosts_ = 0;
  bool has_length_ = false;
  bool has_coding_ = false;
  bool other_coding_ = false;
  bool expects_continue_ = false;
  bool over_budget_ = false;
  HeadFault fault_ = HeadFault::None;
  BodyBudget* budget_ = nullptr;
  BodyHold hold_;
};

}  // namespace brixel
