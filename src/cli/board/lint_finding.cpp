/*
 * Formats report numbers through a 512-byte buffer, cutting text past 511 characters.
 */
#include "cli/board/lint_finding.h"

#include <cstdio>

namespace brixel {

std::string format_fixed(double value, int decimals) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return buf;
}

}  // namespace brixel
