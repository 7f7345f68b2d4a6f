#include "common/element_filter.h"

#include <new>
#include <utility>
#include <vector>

namespace brixel {
namespace {

using nlohmann::json;

// Builds the top-level array from the parser's events. Containers being
// built sit on `open_`: the array, then the element being read, then what
// lies inside it. A skipped container is only counted through (`skipping_`).
class FilteringReader : public nlohmann::json_sax<json> {
 public:
  explicit FilteringReader(const ElementFilter& filter) : filter_(filter) {}

  bool null() override { return scalar(json(nullptr)); }
  bool boolean(bool value) override { return scalar(json(value)); }
  bool number_integer(number_integer_t value) override { return scalar(json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return scalar(json(value)); }
  bool string(string_t& value) override { return scalar(json(std::move(value))); }
  bool binary(binary_t& value) override { return scalar(json::binary(std::move(value))); }

  bool start_object(std::size_t) override { return open(json::object()); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    if (skipping_) return true;
    if (open_.size() == 2 && !filter_.keep_member(name)) {
      skip_next_ = true;
      return true;
    }
    // A later value under the same name replaces the earlier one.
    slot_ = &(*open_.back())[std::move(name)];
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    error_ = error.what();
    return false;
  }

  bool too_many() const { return too_many_; }
  const std::string& error() const { return error_; }
  json& root() { return root_; }

 private:
  // Inside an element: one more value held, within the bound.
  bool count_one() {
    ++element_values_;
    if (kept_values_ + element_values_ <= filter_.max_values) return true;
    too_many_ = true;
    return false;
  }

  // Where a value inside the element goes: the end of its array or the slot
  // its key made.
  json* place(json&& value) {
    if (!count_one()) return nullptr;
    json* parent = open_.back();
    if (parent->is_array()) {
      parent->push_back(std::move(value));
      return &parent->back();
    }
    *slot_ = std::move(value);
    return slot_;
  }

  // Whether this value is passed over; a container passed over is counted through.
  bool passed_over(bool container) {
    if (skipping_) {
      skipping_ += container;
      return true;
    }
    if (!skip_next_) return false;
    skip_next_ = false;
    skipping_ = container;
    return true;
  }

  bool scalar(json&& value) {
    if (passed_over(false)) return true;
    if (open_.empty()) {
      root_ = std::move(value);  // a top level of another type, refused at the end
      return true;
    }
    if (open_.size() == 1) return true;  // an element that is no object
    return place(std::move(value)) != nullptr;
  }

  bool open(json&& container) {
    if (passed_over(true)) return true;
    if (open_.empty()) {
      root_ = std::move(container);
      if (root_.is_array())
        open_.push_back(&root_);
      else
        skipping_ = 1;  // only its type is reported
      return true;
    }
    if (open_.size() == 1) {
      if (!container.is_object()) {
        skipping_ = 1;
        return true;
      }
      element_ = std::move(container);
      element_values_ = 0;
      if (!count_one()) return false;
      open_.push_back(&element_);
      return true;
    }
    json* placed = place(std::move(container));
    if (!placed) return false;
    open_.push_back(placed);
    return true;
  }

  bool close() {
    if (skipping_) {
      --skipping_;
      return true;
    }
    open_.pop_back();
    if (open_.size() == 1) finish_element();
    return true;
  }

  void finish_element() {
    if (filter_.keep_element(element_)) {
      kept_values_ += element_values_;
      root_.push_back(std::move(element_));
    }
    element_ = json();
    element_values_ = 0;
  }

  const ElementFilter& filter_;
  json root_;
  json element_;
  std::vector<json*> open_;
  json* slot_ = nullptr;
  size_t skipping_ = 0;
  bool skip_next_ = false;
  size_t element_values_ = 0;
  size_t kept_values_ = 0;
  bool too_many_ = false;
  std::string error_;
};

}  // namespace

Result<json> parse_filtered_array(std::string_view text, const ElementFilter& filter) {
  FilteringReader reader(filter);
  bool parsed = false;
  try {
    parsed = json::sax_parse(text.begin(), text.end(), &reader);
  } catch (const std::bad_alloc&) {
    // The parser holds a string token twice while it reads it: a file of one
    // huge string can still fail under a memory limit, and says so.
    return Error("out of memory");
  }
  if (!parsed) {
    if (reader.too_many()) return Error(filter.too_many);
    return Error(reader.error());
  }
  json& root = reader.root();
  if (!root.is_array()) {
    return Error("[json.exception.type_error.302] type must be array, but is " + std::string(root.type_name()));
  }
  return std::move(root);
}

}  // namespace brixel
