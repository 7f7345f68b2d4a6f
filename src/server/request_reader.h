// One request as Beast's parser reads it: the head first, so that the
// head-stage gate can refuse a request before any of its body is read, then
// the body into memory. Header values stay as sent; the framing faults that
// Beast lets through (two Host headers, Content-Length beside a
// Transfer-Encoding it does not reject, a coding other than chunked last)
// are noted for the frame to refuse.
#pragma once

#include <boost/beast/http/basic_parser.hpp>
#include <cstddef>
#include <cstdint>
#include <string>

#include "server/http.h"

namespace brixel {

enum class HeadFault {
  None,
  DuplicateHost,
  LengthAndEncoding,  // Content-Length and Transfer-Encoding together
  UnsupportedCoding,  // a Transfer-Encoding that does not end in chunked
};

class RequestReader final : public boost::beast::http::basic_parser<true> {
 public:
  // Limits from server/http_limits.h: head bytes and lines now, the body
  // limit once the head has passed (set_body_limit).
  RequestReader();

  RequestHead& head() { return head_; }
  int version() const { return version_; }  // 10 or 11
  HeadFault fault() const { return fault_; }
  bool expects_continue() const { return expects_continue_; }
  // Counts chunked bodies as they arrive; Content-Length is for the frame
  // to check before reading.
  void set_body_limit(uint64_t bytes) { body_limit(bytes); }
  std::string take_body() { return std::move(body_); }

 private:
  using string_view = boost::beast::string_view;
  using error_code = boost::beast::error_code;

  void on_request_impl(boost::beast::http::verb, string_view method, string_view target,
                       int version, error_code&) override;
  void on_response_impl(int, string_view, int, error_code& ec) override;
  void on_field_impl(boost::beast::http::field name, string_view name_text, string_view value,
                     error_code& ec) override;
  void on_header_impl(error_code&) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code&) override;
  std::size_t on_body_impl(string_view body, error_code&) override;
  void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code&) override;
  void on_finish_impl(error_code&) override {}

  RequestHead head_;
  std::string body_;
  int version_ = 11;
  size_t lines_ = 0;
  size_t hosts_ = 0;
  bool has_length_ = false;
  bool has_coding_ = false;
  bool expects_continue_ = false;
  HeadFault fault_ = HeadFault::None;
};

}  // namespace brixel
