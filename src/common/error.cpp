/*
 * Turns errno values and caught exceptions into messages, and prints an error to stderr as one
 * line.
 */
#include "common/error.h"

#include <cstdio>
#include <cstring>
#include <exception>

namespace brixel {

std::string os_error_text(int errnum) {
  char buf[256];
  // GNU strerror_r returns the message pointer, which may not be buf.
  const char* msg = strerror_r(errnum, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(errnum) + ")";
}

// Call only while an exception is being handled: the bare throw rethrows it, and with none active
// it ends in std::terminate.
Error caught_error() {
  try {
    throw;
  } catch (const std::exception& e) {
    return Error(e.what());
  } catch (...) {
    return Error("unknown failure");
  }
}

void report_error_line(std::string_view label, const Error& error) {
  const std::string line = std::string(label) + ": " + error.one_line() + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace brixel
