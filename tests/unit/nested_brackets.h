// Brackets nested a given number of levels deep, for the tests of the bound
// on how deep a JSON text may nest.
#pragma once

#include <cstddef>
#include <string>

namespace brixel::testing {

inline std::string nested_brackets(size_t levels, char open = '[', char close = ']') {
  return std::string(levels, open) + std::string(levels, close);
}

}  // namespace brixel::testing
