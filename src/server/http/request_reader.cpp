#include "server/http/request_reader.h"

#include <algorithm>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>

#include "server/http/http_limits.h"

namespace brixel {

namespace http = boost::beast::http;

namespace {
// Room set aside up front for a body of known length; a longer one grows.
constexpr uint64_t kInitialBodyReserve = 1u << 20;

// Trims the spaces and tabs around a list element.
boost::beast::string_view trimmed(boost::beast::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Whether a Transfer-Encoding value names a coding other than chunked
// (empty list elements are allowed and name nothing).
bool names_other_coding(boost::beast::string_view value) {
  for (;;) {
    const size_t comma = value.find(',');
    const auto element = trimmed(value.substr(0, comma));
    if (!element.empty() && !boost::beast::iequals(element, "chunked")) return true;
    if (comma == boost::beast::string_view::npos) return false;
    value.remove_prefix(comma + 1);
  }
}
}  // namespace

bool BodyBudget::take(uint64_t bytes) {
  uint64_t used = used_.load();
  do {
    if (bytes > limit_ - used) return false;
  } while (!used_.compare_exchange_weak(used, used + bytes));
  return true;
}

BodyHold& BodyHold::operator=(BodyHold&& other) noexcept {
  if (this != &other) {
    release();
    budget_ = std::exchange(other.budget_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

bool BodyHold::grow(BodyBudget& budget, uint64_t bytes) {
  if (budget_ && budget_ != &budget) return false;
  if (!budget.take(bytes)) return false;
  budget_ = &budget;
  bytes_ += bytes;
  return true;
}

void BodyHold::release() {
  if (budget_ && bytes_) budget_->give_back(bytes_);
  budget_ = nullptr;
  bytes_ = 0;
}

RequestReader::RequestReader() {
  header_limit(kMaxRequestHeadBytes);
  // No body limit while the head is read: a Content-Length over the limit
  // is refused by the frame after the gate has had its say.
  body_limit(boost::none);
  eager(false);
}

void RequestReader::on_request_impl(http::verb, string_view method, string_view target, int version, error_code&) {
  head_.method.assign(method.data(), method.size());
  head_.target.assign(target.data(), target.size());
  version_ = version;
}

void RequestReader::on_response_impl(int, string_view, int, error_code& ec) {
  ec = http::error::bad_version;  // a request parser never sees a status line
}

void RequestReader::on_field_impl(http::field name, string_view name_text, string_view value, error_code& ec) {
  if (++lines_ > kMaxHeaderLines) {
    ec = http::error::header_limit;
    return;
  }
  // Trailers of a chunked body come after the gate has judged the head:
  // they count against the line limit and are otherwise dropped.
  if (is_header_done()) return;
  switch (name) {
    case http::field::host:
      if (++hosts_ > 1) fault_ = HeadFault::DuplicateHost;
      break;
    case http::field::content_length:
      has_length_ = true;
      break;
    case http::field::transfer_encoding:
      has_coding_ = true;
      if (names_other_coding(value)) other_coding_ = true;
      break;
    case http::field::expect:
      if (boost::beast::iequals(value, "100-continue")) expects_continue_ = true;
      break;
    default:
      break;
  }
  head_.headers.push_back({std::string(name_text), std::string(value)});
}

void RequestReader::on_header_impl(error_code&) {
  if (fault_ != HeadFault::None) return;
  if (has_length_ && has_coding_) {
    fault_ = HeadFault::LengthAndEncoding;
  } else if (other_coding_) {
    // Beast reads "gzip, chunked" as chunked and leaves the gzip undone.
    fault_ = HeadFault::UnsupportedCoding;
  } else if (has_coding_ && !chunked()) {
    fault_ = HeadFault::BadChunking;
  }
}

void RequestReader::on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code&) {
  if (length) body_.reserve(static_cast<size_t>(std::min(*length, kInitialBodyReserve)));
}

std::size_t RequestReader::on_body_impl(string_view body, error_code&) {
  body_.append(body.data(), body.size());
  return body.size();
}

void RequestReader::on_chunk_header_impl(std::uint64_t size, string_view, error_code& ec) {
  // The chunk's whole size is taken before any of it is kept.
  if (budget_ && !hold_.grow(*budget_, size)) {
    over_budget_ = true;
    ec = http::error::body_limit;
  }
}

std::size_t RequestReader::on_chunk_body_impl(std::uint64_t, string_view body, error_code&) {
  body_.append(body.data(), body.size());
  return body.size();
}

}  // namespace brixel
