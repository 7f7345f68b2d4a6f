// Plain text on standard output (listings, JSON), written and flushed at once
// so it interleaves correctly with the status lines.
#pragma once

#include <string_view>

namespace brixel {

void write_stdout(std::string_view text);

}  // namespace brixel
