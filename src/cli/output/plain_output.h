// Plain text on standard output and standard error, written and flushed at
// once so it interleaves correctly with the status lines. Text has its
// control characters shown (cli/output/terminal_text.h), terminal or not.
#pragma once

#include <string_view>

namespace brixel {

// Listings and other text lines; line feeds stay line feeds.
void write_stdout(std::string_view text);
// Exactly the given bytes: lines whose outside parts were already shown with
// escape_controls.
void write_stdout_exact(std::string_view text);
// A JSON document, which must stay parseable: byte for byte but for its C1
// controls, written as \u escapes (escape_json_c1), the same JSON value.
void write_stdout_json(std::string_view json_text);
// Text lines on standard error, like write_stdout.
void write_stderr_text(std::string_view text);

}  // namespace brixel
