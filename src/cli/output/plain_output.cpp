/*
 * Sends text through one write-and-flush helper, the callers differing in which control characters
 * they escape first.
 */
#include "cli/output/plain_output.h"

#include <cstdio>
#include <string>

#include "common/terminal_text.h"

namespace brixel {
namespace {

// The length comes from the view, so text needs no final zero byte.
void write_all(FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

void write_stdout(std::string_view text) { write_all(stdout, escape_controls(text)); }

void write_stdout_exact(std::string_view text) { write_all(stdout, text); }

void write_stdout_json(std::string_view json_text) { write_all(stdout, escape_json_c1(json_text)); }

void write_stderr_text(std::string_view text) { write_all(stderr, escape_controls(text)); }

}  // namespace brixel
