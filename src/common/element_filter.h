// Reading JSON from outside while holding only the part its readers use. A
// whole parse builds every value as a tree node of its own, many times the
// bytes of the text: a file of small values far larger in memory than on
// disk. Here only the members and elements asked for are built, the rest is
// skipped as it is read, and what is built has bounds of its own. A file is
// read piece by piece, never held whole.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "common/error.h"

namespace brixel {

// Which part of a value is built. A scalar is always built as it is. A
// container is built with what its pick names and nothing else, so its type
// shows even when none of it is read: a pick with nothing set builds an
// object or array empty.
struct JsonPick {
  // Everything inside, as a whole parse builds it.
  bool whole = false;
  // Of an object: the pick of a member that is built; nullptr passes it over.
  // A member given twice keeps its later value.
  std::function<const JsonPick*(std::string_view key)> member;
  // Of an array: the pick of every element; nullptr passes them all over.
  const JsonPick* element = nullptr;
  // Of an array, when set: an element stays only if, once built, it passes.
  std::function<bool(const nlohmann::json& element)> keep_element;
};

// A value built whole, and one built without anything inside a container.
extern const JsonPick kWholeJson;
extern const JsonPick kJsonScalar;

// The members named, each with its pick.
JsonPick pick_members(std::initializer_list<std::pair<std::string_view, const JsonPick*>> members);
// Every element of an array with `element`, those that pass `keep` if given.
JsonPick pick_elements(const JsonPick& element, std::function<bool(const nlohmann::json&)> keep = nullptr);

// How much the built part may hold.
struct JsonBounds {
  size_t max_items;       // values and keys together
  size_t max_text_bytes;  // bytes of the keys and strings
  std::string_view what;  // the part read, as the errors name it
};

// What the program reads from a project's small JSON files (package.json,
// tscircuit.config.json, walkthrough.json): far more than any real one holds.
inline constexpr JsonBounds kProjectJsonBounds{1'000'000, 8 << 20, "the parts brixel reads"};

// Why a read failed: the file could not be read as UTF-8 text, its text or
// what was built of it passed a bound, or it is no JSON.
enum class JsonFailure { kNone, kUnreadable, kOverBound, kNotJson };

struct JsonRead {
  nlohmann::json value;
  JsonFailure failure = JsonFailure::kNone;
  Error error;
  std::string sha256;  // of the file's bytes, when asked for and read

  bool ok() const { return failure == JsonFailure::kNone; }
};

// The text as one JSON value with white space around it, built as `pick`
// says. Fails as a whole parse does, with the parser's message (kNotJson),
// or when the text nests deeper than kMaxJsonDepth, runs longer than
// kMaxJsonRunBytes with no string or number beginning, or the part built
// passes `bounds`
// (kOverBound, each with an error is_json_bound_error knows). Text nested
// too deep anywhere fails so whatever else it holds; of the other failures
// the first in the text is given. Running out of memory fails with "out of
// memory" (kNotJson).
JsonRead parse_picked(std::string_view text, const JsonPick& pick, const JsonBounds& bounds);

// As parse_picked over a project file (read_utf8_regular_file's rules),
// never held whole. A file that cannot be read or is not UTF-8 fails with
// that error under "reading <path>" (kUnreadable), before any other failure;
// the others come under "parsing <path>".
JsonRead read_picked_file(const std::filesystem::path& path, const JsonPick& pick, const JsonBounds& bounds,
                          bool with_sha256 = false);

// The errors of the bounds above.
bool is_json_bound_error(const Error& error);

// The array form most readers of circuit.json use: its elements, each with
// the members kept, as parse_picked reads them.
struct ElementFilter {
  std::function<bool(std::string_view key)> keep_member;
  std::function<bool(const nlohmann::json& element)> keep_element;
  // The most values and keys the kept elements may hold together; past it
  // the error is `too_many`, as it is past max_text_bytes.
  size_t max_values = 0;
  std::string too_many;
  size_t max_text_bytes = 32 << 20;
};

// Elements that are not objects are dropped, the others filtered as above,
// in file order. A top level of another type fails with
// "[json.exception.type_error.302] type must be array, but is <type>".
Result<nlohmann::json> parse_filtered_array(std::string_view text, const ElementFilter& filter);

}  // namespace brixel
