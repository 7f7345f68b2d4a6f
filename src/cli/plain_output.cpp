/*
 * Writes by length, so null bytes within the text pass too.
 */
#include "cli/plain_output.h"

#include <cstdio>

namespace brixel {

void write_stdout(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace brixel
