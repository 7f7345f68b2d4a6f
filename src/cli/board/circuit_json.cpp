/*
 * Filters the built board while parsing it and looks values up in what is left. An ElementPick
 * turns the readers' rows into callbacks, the two entry points run the parser with it under
 * kBoardBounds, and as_array then refuses a top level that is no array. The getters rest on member
 * and treat a wrong type as absent, so the lookups can walk mixed elements without throwing.
 * Lookups return pointers into the parsed array, which must stay alive and unchanged while they
 * are used.
 */
#include "cli/board/circuit_json.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "common/file_error.h"
#include "common/json_depth.h"
#include "common/project_layout.h"

namespace brixel::circuit {

std::filesystem::path circuit_json_path(const std::filesystem::path& project) {
  return build_file(project, kCircuitJson);
}

namespace {

const std::string& too_deep_message() {
  static const std::string message = "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
  return message;
}

}  // namespace

bool ElementRead::matches(std::string_view element_type) const {
  return by_ending ? element_type.ends_with(type) : element_type == type;
}

namespace {

constexpr JsonBounds kBoardBounds{kMaxElementItems, kMaxElementTextBytes, "the board elements brixel reads"};

// This is a binary search, so names must have been through sort_unique first; in an unsorted list
// a name could be missed.
bool sorted_holds(const std::vector<std::string_view>& names, std::string_view name) {
  return std::binary_search(names.begin(), names.end(), name);
}

void sort_unique(std::vector<std::string_view>& names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
}

}  // namespace

// Members form one list shared by all types, not one per type: when a row names "center" for
// pcb_component, a kept schematic_component holds its "center" too. "type" is put in first because
// kept_type and the later lookups need it whatever the rows name.
ElementPick::ElementPick(const ElementReads& reads) : members_{"type"} {
  for (const ElementRead& read : reads) {
    (read.by_ending ? endings_ : types_).push_back(read.type);
    members_.insert(members_.end(), read.members.begin(), read.members.end());
  }
  sort_unique(types_);
  sort_unique(endings_);
  sort_unique(members_);
  // The callbacks hold this, so the object must stay where it was made, which the deleted copy
  // operations ensure. A null answer leaves the member out.
  element_.member = [this](std::string_view key) { return sorted_holds(members_, key) ? &kWholeJson : nullptr; };
  elements_ = pick_elements(element_, [this](const json& el) {
    const std::string* type = type_of(el);
    return type && kept_type(*type);
  });
}

bool ElementPick::kept_type(std::string_view type) const {
  if (sorted_holds(types_, type)) return true;
  // Endings can't be found by binary search: "pcb_trace_error" matches "_error" only by trying the
  // endings in turn.
  return std::any_of(endings_.begin(), endings_.end(), [type](std::string_view e) { return type.ends_with(e); });
}

namespace {

// A top level of another type fails as the whole parse's conversion would.
JsonRead as_array(JsonRead read) {
  if (read.ok() && !read.value.is_array()) {
    read.failure = JsonFailure::kNotJson;
    // The message needs the value's type name, so it is built before the value is dropped.
    read.error =
        Error("[json.exception.type_error.302] type must be array, but is " + std::string(read.value.type_name()));
    read.value = json();
  }
  return read;
}

}  // namespace

Result<json> parse_element_array(std::string_view text, const ElementPick& pick) {
  JsonRead read = as_array(parse_picked(text, pick.pick(), kBoardBounds));
  if (!read.ok()) return std::move(read.error);
  return std::move(read.value);
}

JsonRead read_element_array(const std::filesystem::path& path, const ElementPick& pick, bool with_sha256) {
  JsonRead read = read_picked_file(path, pick.pick(), kBoardBounds, with_sha256);
  // Failures of the read go back as they came; only the array check's error gets the path added
  // below.
  if (!read.ok()) return read;
  read = as_array(std::move(read));
  if (!read.ok()) read.error = parse_error_in(path, read.error);
  return read;
}

bool is_too_deep(const Error& error) { return error.message == too_deep_message(); }

bool is_over_limit(const Error& error) { return is_json_bound_error(error); }

namespace {

const json* member(const json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  // A member holding JSON null gives a pointer, not nullptr; the callers' type tests then turn it
  // away.
  return it == obj.end() ? nullptr : &*it;
}

}  // namespace

const std::string* text(const json& obj, std::string_view key) {
  const json* v = member(obj, key);
  return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

std::string text_or(const json& obj, std::string_view key, std::string_view fallback) {
  const std::string* s = text(obj, key);
  return s ? *s : std::string(fallback);
}

std::optional<double> number(const json& obj, std::string_view key) {
  const json* v = member(obj, key);
  if (!v || !v->is_number()) return std::nullopt;
  // Integers pass the test above too, so 2 and 2.0 both read as 2.0.
  return v->get<double>();
}

std::optional<double> nested_number(const json& obj, std::string_view key, std::string_view sub) {
  const json* inner = object_member(obj, key);
  return inner ? number(*inner, sub) : std::nullopt;
}

const json* object_member(const json& obj, std::string_view key) {
  const json* v = member(obj, key);
  return v && v->is_object() ? v : nullptr;
}

const json* array_member(const json& obj, std::string_view key) {
  const json* v = member(obj, key);
  return v && v->is_array() ? v : nullptr;
}

int64_t pin_number(const json& port) {
  const json* v = member(port, "pin_number");
  if (!v) return 0;
  // The parser stores a non-negative integer as unsigned, and is_number_integer is true for both
  // kinds, so this test comes first. Without it 18446744073709551615 would turn into -1; here it
  // is above 9223372036854775807 and gives 0, while -3 takes the signed branch.
  if (v->is_number_unsigned()) {
    auto u = v->get<uint64_t>();
    return u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? static_cast<int64_t>(u) : 0;
  }
  if (v->is_number_integer()) return v->get<int64_t>();
  return 0;
}

const std::string* type_of(const json& element) { return text(element, "type"); }

bool has_type(const json& element, std::string_view type) {
  const std::string* t = type_of(element);
  return t && *t == type;
}

const json* first_of_type(const json& elements, std::string_view type) {
  if (!elements.is_array()) return nullptr;
  for (const auto& el : elements)
    if (has_type(el, type)) return &el;
  return nullptr;
}

const json* first_with(const json& elements, std::string_view type, std::string_view key, std::string_view value,
                       const std::function<bool(const json&)>& extra) {
  if (!elements.is_array()) return nullptr;
  for (const auto& el : elements) {
    if (!has_type(el, type)) continue;
    const std::string* v = text(el, key);
    if (!v || *v != value) continue;
    // extra runs last, on elements that already match; a refusal moves on to the next match
    // instead of ending the search.
    if (extra && !extra(el)) continue;
    return &el;
  }
  return nullptr;
}

std::vector<const json*> all_with(const json& elements, std::string_view type, std::string_view key,
                                  std::string_view value) {
  std::vector<const json*> out;
  if (!elements.is_array()) return out;
  for (const auto& el : elements) {
    if (!has_type(el, type)) continue;
    const std::string* v = text(el, key);
    if (v && *v == value) out.push_back(&el);
  }
  return out;
}

namespace {

// Calls fn(value, element) for each element of `type` whose `key` is text,
// in file order.
template <class Fn>
void each_keyed(const json& elements, std::string_view type, std::string_view key, Fn&& fn) {
  if (!elements.is_array()) return;
  for (const auto& el : elements) {
    if (!has_type(el, type)) continue;
    if (const std::string* v = text(el, key)) fn(std::string_view(*v), el);
  }
}

}  // namespace

FirstWith::FirstWith(const json& elements, std::string_view type, std::string_view key,
                     const std::function<bool(const json&)>& extra) {
  each_keyed(elements, type, key, [&](std::string_view value, const json& el) {
    // A refused element takes no slot: if two share an id and extra refuses the first, find
    // returns the second.
    if (extra && !extra(el)) return;
    first_.emplace(value, &el);  // keeps the earlier element on a repeat
  });
}

const json* FirstWith::find(std::string_view value) const {
  auto it = first_.find(value);
  return it == first_.end() ? nullptr : it->second;
}

AllWith::AllWith(const json& elements, std::string_view type, std::string_view key) {
  // The keys are views of strings inside elements, so the array must outlive this index.
  // all_[value] starts an empty list at a value's first element.
  each_keyed(elements, type, key, [&](std::string_view value, const json& el) { all_[value].push_back(&el); });
}

const std::vector<const json*>& AllWith::find(std::string_view value) const {
  // One shared empty list lets a miss return a reference that stays valid.
  static const std::vector<const json*> kNone;
  auto it = all_.find(value);
  return it == all_.end() ? kNone : it->second;
}

}  // namespace brixel::circuit
