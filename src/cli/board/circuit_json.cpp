#include "cli/board/circuit_json.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "common/file_error.h"
#include "common/json_depth.h"

namespace brixel::circuit {

std::filesystem::path circuit_json_path(const std::filesystem::path& project) {
  return project / "dist/lib/index/circuit.json";
}

namespace {

const std::string& too_deep_message() {
  static const std::string message = "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
  return message;
}

}  // namespace

namespace {

// Every element type and member a reader of the board looks at. A reader
// that needs another one adds it here: the rest of the file is never held.
constexpr std::string_view kReadTypes[] = {
    "cad_component",       "pcb_board",        "pcb_component", "pcb_smtpad",  "pcb_trace",
    "schematic_component", "source_component", "source_net",    "source_port", "source_trace",
};
constexpr std::string_view kReadMembers[] = {
    "center",
    "connected_source_net_ids",
    "connected_source_port_ids",
    "connection_name",
    "do_not_place",
    "error_type",
    "ftype",
    "height",
    "is_ground",
    "is_power",
    "manufacturer_part_number",
    "message",
    "name",
    "pcb_component_id",
    "pin_number",
    "port_hints",
    "position",
    "rotation",
    "size",
    "source_component_id",
    "source_net_id",
    "source_port_id",
    "source_trace_id",
    "subcircuit_connectivity_map_key",
    "supplier_part_numbers",
    "type",
    "width",
    "x",
    "y",
};

template <size_t N>
bool listed(const std::string_view (&names)[N], std::string_view name) {
  for (std::string_view n : names)
    if (n == name) return true;
  return false;
}

constexpr JsonBounds kBoardBounds{kMaxElementItems, kMaxElementTextBytes, "the board elements brixel reads"};

const JsonPick& board_pick() {
  static const JsonPick element = [] {
    JsonPick pick;
    pick.member = [](std::string_view key) { return listed(kReadMembers, key) ? &kWholeJson : nullptr; };
    return pick;
  }();
  static const JsonPick elements = pick_elements(element, [](const json& el) {
    const std::string* type = type_of(el);
    return type && (listed(kReadTypes, *type) || type->ends_with("_error"));
  });
  return elements;
}

// A top level of another type fails as the whole parse's conversion would.
JsonRead as_array(JsonRead read) {
  if (read.ok() && !read.value.is_array()) {
    read.failure = JsonFailure::kNotJson;
    read.error =
        Error("[json.exception.type_error.302] type must be array, but is " + std::string(read.value.type_name()));
    read.value = json();
  }
  return read;
}

}  // namespace

Result<json> parse_element_array(std::string_view text) {
  JsonRead read = as_array(parse_picked(text, board_pick(), kBoardBounds));
  if (!read.ok()) return std::move(read.error);
  return std::move(read.value);
}

JsonRead read_element_array(const std::filesystem::path& path, bool with_sha256) {
  JsonRead read = read_picked_file(path, board_pick(), kBoardBounds, with_sha256);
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
    if (extra && !extra(el)) return;
    first_.emplace(value, &el);  // keeps the earlier element on a repeat
  });
}

const json* FirstWith::find(std::string_view value) const {
  auto it = first_.find(value);
  return it == first_.end() ? nullptr : it->second;
}

AllWith::AllWith(const json& elements, std::string_view type, std::string_view key) {
  each_keyed(elements, type, key, [&](std::string_view value, const json& el) { all_[value].push_back(&el); });
}

const std::vector<const json*>& AllWith::find(std::string_view value) const {
  static const std::vector<const json*> kNone;
  auto it = all_.find(value);
  return it == all_.end() ? kNone : it->second;
}

}  // namespace brixel::circuit
