// Reading a JSON array of objects from outside while holding only the part
// its readers use. A whole parse builds every value as a tree node of its
// own, many times the bytes of the text: a file of small elements far
// larger in memory than on disk. Here each element is built alone, with only
// the members asked for, and kept or dropped once it is read; what is kept
// has a bound of its own.
#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/error.h"

namespace brixel {

struct ElementFilter {
  // The members of an element that are built, with everything inside them;
  // the others are skipped as they are read.
  std::function<bool(std::string_view key)> keep_member;
  // Whether an element, once read with the members kept, stays in the array.
  std::function<bool(const nlohmann::json& element)> keep_element;
  // The most values the kept elements may hold together (each element, each
  // member and each value inside one counts); the parse stops with the
  // error `too_many` once the elements read so far would hold more.
  size_t max_values = 0;
  std::string too_many;
};

// The text as one JSON value with white space around it, whose top level must
// be an array. Elements that are not objects are dropped, the others filtered
// as above, in file order; a member given twice keeps its later value. A text
// that is not JSON fails with the parser's message, another top level with
// "[json.exception.type_error.302] type must be array, but is <type>", and
// one whose reading runs out of memory with "out of memory".
Result<nlohmann::json> parse_filtered_array(std::string_view text, const ElementFilter& filter);

}  // namespace brixel
