#include "common/element_filter.h"

#include <iterator>
#include <new>
#include <optional>
#include <vector>

#include "common/file_error.h"
#include "common/file_read.h"
#include "common/json_depth.h"
#include "common/sha256.h"

namespace brixel {

const JsonPick kWholeJson = [] {
  JsonPick whole;
  whole.whole = true;
  return whole;
}();
const JsonPick kJsonScalar;

JsonPick pick_members(std::initializer_list<std::pair<std::string_view, const JsonPick*>> members) {
  std::vector<std::pair<std::string, const JsonPick*>> named;
  for (const auto& [key, pick] : members) named.emplace_back(key, pick);
  JsonPick out;
  out.member = [named = std::move(named)](std::string_view key) -> const JsonPick* {
    for (const auto& [name, pick] : named)
      if (name == key) return pick;
    return nullptr;
  };
  return out;
}

JsonPick pick_elements(const JsonPick& element, std::function<bool(const nlohmann::json&)> keep) {
  JsonPick out;
  out.element = &element;
  out.keep_element = std::move(keep);
  return out;
}

namespace {

using nlohmann::json;

const std::string& too_deep_message() {
  static const std::string message = "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
  return message;
}

const std::string& run_message() {
  static const std::string message =
      "more than " + std::to_string(kMaxJsonRunBytes) + " bytes in a row with no string or number beginning";
  return message;
}

std::string items_message(const JsonBounds& bounds) {
  return "more than " + std::to_string(bounds.max_items) + " values and keys in " + std::string(bounds.what);
}

std::string text_message(const JsonBounds& bounds) {
  return "more than " + std::to_string(bounds.max_text_bytes) + " bytes of keys and strings in " +
         std::string(bounds.what);
}

// Builds the picked part of the value from the parser's events. Containers
// being built sit on `open_`, each with its pick; a value passed over is
// only counted through (`skipping_` containers deep).
class PickingReader : public nlohmann::json_sax<json> {
 public:
  PickingReader(const JsonPick& pick, const JsonBounds& bounds) : root_pick_(pick), bounds_(bounds) {}

  bool null() override { return scalar(json(nullptr), 0); }
  bool boolean(bool value) override { return scalar(json(value), 0); }
  bool number_integer(number_integer_t value) override { return scalar(json(value), 0); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(json(value), 0); }
  bool number_float(number_float_t value, const string_t&) override { return scalar(json(value), 0); }
  bool string(string_t& value) override {
    const size_t bytes = value.size();
    return scalar(json(std::move(value)), bytes);
  }
  bool binary(binary_t& value) override { return scalar(json::binary(std::move(value)), 0); }

  bool start_object(std::size_t) override { return open(json::object()); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    if (skipping_) return true;
    const JsonPick* pick = open_.back().pick;
    const JsonPick* member = pick->whole ? &kWholeJson : pick->member ? pick->member(name) : nullptr;
    if (!member) {
      skip_next_ = true;
      return true;
    }
    if (!count(name.size())) return false;
    // A later value under the same name replaces the earlier one.
    slot_ = &(*open_.back().value)[std::move(name)];
    slot_pick_ = member;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    error_ = error.what();
    return false;
  }

  const std::optional<std::string>& over_bound() const { return over_bound_; }
  const std::string& error() const { return error_; }
  json& root() { return root_; }

 private:
  struct Open {
    json* value;
    const JsonPick* pick;
    // Of an element its array filters: what was held before it.
    const JsonPick* filtered_by = nullptr;
    size_t items_before = 0;
    size_t bytes_before = 0;
  };

  // One more value or key held, with its text bytes, within the bounds.
  bool count(size_t text_bytes) {
    ++items_;
    bytes_ += text_bytes;
    if (items_ > bounds_.max_items) {
      over_bound_ = items_message(bounds_);
      return false;
    }
    if (bytes_ > bounds_.max_text_bytes) {
      over_bound_ = text_message(bounds_);
      return false;
    }
    return true;
  }

  // Where the next value goes and how it is picked: nullptr when it is
  // passed over. `filtered_by` is the pick of the array it goes into when
  // that array keeps only some elements.
  json* place(json&& value, size_t text_bytes, const JsonPick*& pick, const JsonPick*& filtered_by) {
    filtered_by = nullptr;
    Open& parent = open_.back();
    if (parent.value->is_object()) {
      if (skip_next_) {
        skip_next_ = false;
        return nullptr;
      }
      pick = slot_pick_;
      if (!count(text_bytes)) return nullptr;
      *slot_ = std::move(value);
      return slot_;
    }
    pick = parent.pick->whole ? &kWholeJson : parent.pick->element;
    if (!pick) return nullptr;
    if (!parent.pick->whole && parent.pick->keep_element) filtered_by = parent.pick;
    before_items_ = items_;
    before_bytes_ = bytes_;
    if (!count(text_bytes)) return nullptr;
    parent.value->push_back(std::move(value));
    return &parent.value->back();
  }

  bool scalar(json&& value, size_t text_bytes) {
    if (skipping_) return true;
    if (open_.empty()) {
      root_ = std::move(value);
      return true;
    }
    // A scalar its array filters out is never held.
    const JsonPick* array = open_.back().pick;
    if (open_.back().value->is_array() && !array->whole && array->element && array->keep_element &&
        !array->keep_element(value))
      return true;
    const JsonPick* pick = nullptr;
    const JsonPick* filtered_by = nullptr;
    place(std::move(value), text_bytes, pick, filtered_by);
    return !over_bound_;
  }

  bool open(json&& container) {
    if (skipping_) {
      ++skipping_;
      return true;
    }
    if (open_.empty()) {
      root_ = std::move(container);
      open_.push_back({&root_, &root_pick_});
      return true;
    }
    const JsonPick* pick = nullptr;
    const JsonPick* filtered_by = nullptr;
    json* placed = place(std::move(container), 0, pick, filtered_by);
    if (over_bound_) return false;
    if (!placed) {
      skipping_ = 1;
      return true;
    }
    open_.push_back({placed, pick, filtered_by, before_items_, before_bytes_});
    return true;
  }

  bool close() {
    if (skipping_) {
      --skipping_;
      return true;
    }
    const Open done = open_.back();
    open_.pop_back();
    if (done.filtered_by && !done.filtered_by->keep_element(*done.value))
      drop_last(done.items_before, done.bytes_before);
    return true;
  }

  // The last element of the innermost array goes, and what it held with it.
  void drop_last(size_t items_before, size_t bytes_before) {
    open_.back().value->erase(open_.back().value->size() - 1);
    items_ = items_before;
    bytes_ = bytes_before;
  }

  const JsonPick& root_pick_;
  const JsonBounds& bounds_;
  json root_;
  std::vector<Open> open_;
  json* slot_ = nullptr;
  const JsonPick* slot_pick_ = nullptr;
  bool skip_next_ = false;
  size_t skipping_ = 0;
  size_t items_ = 0;
  size_t bytes_ = 0;
  size_t before_items_ = 0;
  size_t before_bytes_ = 0;
  std::optional<std::string> over_bound_;
  std::string error_;
};

// The text as the parser meets it, piece by piece, through the checks that
// need every byte: the nesting and run limits (the parser sees the text
// end where one is first passed), UTF-8 and the digest.
class ScannedText {
 public:
  using NextPiece = std::function<std::string_view()>;

  ScannedText(NextPiece next, Utf8Stream* utf8, Sha256* digest)
      : next_(std::move(next)), utf8_(utf8), digest_(digest) {}

  // What the parser reads: an input iterator over the pieces.
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    Iterator() = default;
    explicit Iterator(ScannedText* text) : text_(text) {}
    reference operator*() const { return *text_->at_; }
    Iterator& operator++() {
      ++text_->at_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& other) const { return done() == other.done(); }

   private:
    bool done() const { return !text_ || (text_->at_ == text_->end_ && !text_->refill()); }
    ScannedText* text_ = nullptr;
  };

  // The rest of the text through the checks, once the parser stopped.
  void drain() {
    while (!stopped_) {
      std::string_view piece = next_();
      if (piece.empty()) {
        stopped_ = true;
        return;
      }
      if (utf8_) utf8_->feed(piece);
      scan_.feed(piece);
    }
  }

  const JsonTextScan& scan() const { return scan_; }
  // Whether the parser asked for bytes past a limit.
  bool cut_short() const { return cut_short_; }

 private:
  // The next piece for the parser; false at the end or past a limit.
  bool refill() {
    if (passed_) {
      cut_short_ = true;
      return false;
    }
    if (!take()) return false;
    return at_ != end_ || refill();
  }

  bool take() {
    std::string_view piece = next_();
    if (piece.empty()) {
      stopped_ = true;
      return false;
    }
    if (utf8_) utf8_->feed(piece);
    if (digest_) digest_->update(piece);
    const size_t limit = scan_.feed(piece);
    if (limit != std::string_view::npos) {
      passed_ = true;
      piece = piece.substr(0, limit);
    }
    at_ = piece.data();
    end_ = piece.data() + piece.size();
    return true;
  }

  NextPiece next_;
  Utf8Stream* utf8_;
  Sha256* digest_;
  JsonTextScan scan_;
  const char* at_ = nullptr;
  const char* end_ = nullptr;
  bool passed_ = false;     // a limit was passed: the parser's text ends there
  bool stopped_ = false;    // the pieces ran out
  bool cut_short_ = false;  // the parser wanted more past the limit
};

JsonRead failed(JsonFailure failure, Error error) {
  JsonRead out;
  out.failure = failure;
  out.error = std::move(error);
  return out;
}

JsonRead failed(JsonFailure failure, std::string message) { return failed(failure, Error(std::move(message))); }

// Reads the text and works out which failure, if any, it is given: the
// source's, UTF-8, nesting anywhere in the text, then the first of the
// others that the text meets.
JsonRead read_picked(ScannedText::NextPiece next, const std::optional<Error>* source_error, Utf8Stream* utf8,
                     Sha256* digest, const JsonPick& pick, const JsonBounds& bounds) {
  ScannedText text(std::move(next), utf8, digest);
  PickingReader reader(pick, bounds);
  bool parsed = false;
  try {
    parsed = json::sax_parse(ScannedText::Iterator(&text), ScannedText::Iterator(), &reader);
  } catch (const std::bad_alloc&) {
    // The parser holds a string twice while it reads it: even within the
    // run bound, a tight memory limit can run out, and says so.
    return failed(JsonFailure::kNotJson, "out of memory");
  }
  text.drain();
  if (source_error && *source_error) return failed(JsonFailure::kUnreadable, **source_error);
  if (utf8 && !utf8->valid()) return failed(JsonFailure::kUnreadable, "stream did not contain valid UTF-8");
  if (text.scan().too_deep()) return failed(JsonFailure::kOverBound, too_deep_message());
  if (reader.over_bound()) return failed(JsonFailure::kOverBound, *reader.over_bound());
  // A number cut at the limit may still parse: the cut decides.
  if (text.cut_short()) return failed(JsonFailure::kOverBound, run_message());
  if (!parsed) return failed(JsonFailure::kNotJson, reader.error());
  JsonRead out;
  out.value = std::move(reader.root());
  if (digest) out.sha256 = digest->hex();
  return out;
}

}  // namespace

JsonRead parse_picked(std::string_view text, const JsonPick& pick, const JsonBounds& bounds) {
  bool given = false;
  auto next = [&]() -> std::string_view {
    if (given) return {};
    given = true;
    return text;
  };
  return read_picked(next, nullptr, nullptr, nullptr, pick, bounds);
}

JsonRead read_picked_file(const std::filesystem::path& path, const JsonPick& pick, const JsonBounds& bounds,
                          bool with_sha256) {
  auto chunks = FileChunks::open(path);
  if (!chunks) return failed(JsonFailure::kUnreadable, chunks.error());
  Utf8Stream utf8;
  std::optional<Sha256> digest;
  if (with_sha256) digest.emplace();
  JsonRead read =
      read_picked([&] { return chunks->next(); }, &chunks->error(), &utf8, digest ? &*digest : nullptr, pick, bounds);
  if (read.ok()) return read;
  const bool unreadable = read.failure == JsonFailure::kUnreadable;
  // A failed read names the file already; the UTF-8 test and the parser do not.
  if (unreadable && chunks->error()) return read;
  read.error = unreadable ? file_error("reading", path, read.error) : parse_error_in(path, read.error);
  return read;
}

bool is_json_bound_error(const Error& error) {
  const std::string& m = error.message;
  if (m == too_deep_message() || m == run_message()) return true;
  return m.starts_with("more than ") && (m.find(" values and keys in ") != std::string::npos ||
                                         m.find(" bytes of keys and strings in ") != std::string::npos);
}

Result<json> parse_filtered_array(std::string_view text, const ElementFilter& filter) {
  JsonPick element;
  element.member = [&](std::string_view key) { return filter.keep_member(key) ? &kWholeJson : nullptr; };
  const JsonPick array =
      pick_elements(element, [&](const json& el) { return el.is_object() && filter.keep_element(el); });
  const JsonBounds bounds{filter.max_values, filter.max_text_bytes, "the elements read"};
  JsonRead read = parse_picked(text, array, bounds);
  if (!read.ok()) {
    if (read.failure == JsonFailure::kOverBound && read.error.message != too_deep_message() &&
        read.error.message != run_message())
      return Error(filter.too_many);
    return std::move(read.error);
  }
  if (!read.value.is_array()) {
    return Error("[json.exception.type_error.302] type must be array, but is " + std::string(read.value.type_name()));
  }
  return std::move(read.value);
}

}  // namespace brixel
