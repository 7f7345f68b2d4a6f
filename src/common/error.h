// Errors are values: a message with a chain of causes, carried by Result<T>.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace brixel {

struct Error {
  std::string message;
  std::vector<std::string> causes;  // outermost first

  Error() = default;
  explicit Error(std::string msg) : message(std::move(msg)) {}
  Error(std::string msg, std::vector<std::string> chain) : message(std::move(msg)), causes(std::move(chain)) {}

  // Wraps this error under a new message; the old message becomes the first cause.
  Error context(std::string msg) const {
    Error outer(std::move(msg));
    outer.causes.reserve(causes.size() + 1);
    outer.causes.push_back(message);
    outer.causes.insert(outer.causes.end(), causes.begin(), causes.end());
    return outer;
  }

  // The innermost text: what the system itself said, for messages that
  // already name the file and the step.
  const std::string& root_cause() const { return causes.empty() ? message : causes.back(); }

  // "msg: cause: cause", the one-line form used in diagnostics.
  std::string one_line() const {
    std::string out = message;
    for (const auto& c : causes) {
      out += ": ";
      out += c;
    }
    return out;
  }
};

// strerror text plus " (os error N)".
std::string os_error_text(int errnum);
inline Error os_error(int errnum) { return Error(os_error_text(errnum)); }

// The exception being handled, as an error ("unknown failure" for one that is
// no std::exception). Only inside a catch block.
Error caught_error();

// One whole line on standard error, "<label>: <error and its causes>", the
// form of "request error: ..." for threads that report and carry on.
void report_error_line(std::string_view label, const Error& error);

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const& { return std::get<1>(v_); }
  Error&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : err_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const& { return err_; }
  Error&& error() && { return std::move(err_); }

 private:
  Error err_;
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace brixel
