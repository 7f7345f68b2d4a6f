// Reading the board description that `tsci build` writes (circuit.json): a
// flat array of elements, each naming its kind in "type". Every reader (lint,
// walkthrough generation, the freshness check) goes through these rules so a
// key that is absent or of another type falls back the same way everywhere.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/element_filter.h"
#include "common/error.h"

namespace brixel::circuit {

using nlohmann::json;

// <project>/dist/lib/index/circuit.json
std::filesystem::path circuit_json_path(const std::filesystem::path& project);

// "JSON nested deeper than 512 levels"
bool is_too_deep(const Error& error);

// The most values and keys (elements, their members and what lies inside
// them) that the elements read from one board may hold: as many tiny
// elements as 2,000,000 values held before keys counted, and nearly four
// times what a board of 4,000 parts holds (795,000).
inline constexpr size_t kMaxElementItems = 3'000'000;

// The most bytes their keys and strings may hold together: five times what
// a board of 4,000 parts holds (6.2 MB). With the bound above, what is held
// stays under 300 MB whatever the file holds.
inline constexpr size_t kMaxElementTextBytes = 32 << 20;

// What one reader of the board looks at: an element type, or with
// `by_ending` every type that ends so ("_error"), and the members it reads
// of those elements.
struct ElementRead {
  std::string_view type;
  std::vector<std::string_view> members;
  bool by_ending = false;

  bool matches(std::string_view element_type) const;
};
using ElementReads = std::vector<ElementRead>;

// What is held of the board for a set of reads: the elements of the types
// they name, each with "type" and the members any of them names.
class ElementPick {
 public:
  explicit ElementPick(const ElementReads& reads);
  ElementPick(const ElementPick&) = delete;
  ElementPick& operator=(const ElementPick&) = delete;

  const JsonPick& pick() const { return elements_; }

 private:
  bool kept_type(std::string_view type) const;

  std::vector<std::string_view> types_, endings_, members_;  // each sorted
  JsonPick element_;
  JsonPick elements_;
};

// One JSON value with white space around it, whose top level must be an
// array; the error is the parser's message, and text nested deeper than
// kMaxJsonDepth is refused with an error is_too_deep knows. Only what
// `pick` names is held; other elements, and elements that are no objects,
// are left out, so lookups see the board as a whole parse would. Past
// either bound above it fails with "more than 3000000 values and keys in
// the board elements brixel reads" or "more than 33554432 bytes of keys and
// strings in the board elements brixel reads"; a run of text past
// kMaxJsonRunBytes fails too.
Result<json> parse_element_array(std::string_view text, const ElementPick& pick);

// The same from the file, read piece by piece (never held whole), with the
// SHA-256 of its bytes when asked for: failures as read_picked_file gives
// them, a top level that is no array as kNotJson (under "parsing <path>").
JsonRead read_element_array(const std::filesystem::path& path, const ElementPick& pick, bool with_sha256 = false);

// Too deep, too long a run or past a bound above: the errors that name a
// limit, which the readers show beside the file's path.
bool is_over_limit(const Error& error);

// Typed getters on one element. A value of another JSON type counts as absent.
const std::string* text(const json& obj, std::string_view key);
std::string text_or(const json& obj, std::string_view key, std::string_view fallback);
std::optional<double> number(const json& obj, std::string_view key);
// obj[key][sub] when obj[key] is an object holding a number there.
std::optional<double> nested_number(const json& obj, std::string_view key, std::string_view sub);
// The member when it is an object / array, else nullptr.
const json* object_member(const json& obj, std::string_view key);
const json* array_member(const json& obj, std::string_view key);
// "pin_number": a signed 64-bit integer; anything else (2.0, beyond the signed
// range, a text) reads as 0.
int64_t pin_number(const json& port);

// The element's "type" when it is an object with a string "type".
const std::string* type_of(const json& element);
bool has_type(const json& element, std::string_view type);

// Lookups over the whole array, in file order.
const json* first_of_type(const json& elements, std::string_view type);
// First element of `type` whose text `key` equals `value` byte for byte and
// that satisfies `extra` when given.
const json* first_with(const json& elements, std::string_view type, std::string_view key, std::string_view value,
                       const std::function<bool(const json&)>& extra = nullptr);
// Every element of `type` whose text `key` equals `value`, in file order.
std::vector<const json*> all_with(const json& elements, std::string_view type, std::string_view key,
                                  std::string_view value);

// first_with for every value at once: one pass over the array, then each
// lookup is a hash probe. Holds views into `elements`, which must outlive it.
class FirstWith {
 public:
  FirstWith(const json& elements, std::string_view type, std::string_view key,
            const std::function<bool(const json&)>& extra = nullptr);
  const json* find(std::string_view value) const;

 private:
  std::unordered_map<std::string_view, const json*> first_;
};

// all_with for every value at once, each list in file order.
class AllWith {
 public:
  AllWith(const json& elements, std::string_view type, std::string_view key);
  // Empty when no element holds `value`.
  const std::vector<const json*>& find(std::string_view value) const;

 private:
  std::unordered_map<std::string_view, std::vector<const json*>> all_;
};

}  // namespace brixel::circuit
