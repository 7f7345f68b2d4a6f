#include "cli_definition.h"

#include <cstdio>
#include <cstdlib>

namespace brixel {

Cli parse_cli(int, char**) {
  std::fputs("error: the command line parser is not built yet\n", stderr);
  std::exit(2);
}

}  // namespace brixel
