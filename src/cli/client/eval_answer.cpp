/*
 * Reads fields from a JSON answer whose shape is not guaranteed. The typed readers all go through
 * answer_field, whose null for a missing field lets one type test cover absent and mistyped values
 * alike.
 */
#include "cli/client/eval_answer.h"

#include <nlohmann/json.hpp>

#include "cli/output/status_line.h"

namespace brixel {

const nlohmann::json& answer_field(const nlohmann::json& answer, std::string_view key) {
  // Static, so the returned reference outlives the call. In the found case the reference points
  // into `answer` and lasts only as long as it does.
  static const nlohmann::json kNull;
  if (!answer.is_object()) return kNull;
  auto it = answer.find(key);
  return it == answer.end() ? kNull : *it;
}

Status answer_error(const nlohmann::json& answer, std::string_view prefix) {
  const auto& error = answer_field(answer, "error");
  if (!error.is_string()) return {};
  const auto& text = error.get_ref<const std::string&>();
  print_error_string(std::string(prefix) + " failed: " + text);
  return Error(text);
}

std::optional<uint64_t> answer_unsigned(const nlohmann::json& answer, std::string_view key) {
  const auto& v = answer_field(answer, key);
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  // The library can also hold a non-negative number as signed, for instance when built from an
  // int; -1 gives no value.
  if (v.is_number_integer() && v.get<int64_t>() >= 0) return static_cast<uint64_t>(v.get<int64_t>());
  return std::nullopt;
}

uint64_t answer_count(const nlohmann::json& answer, std::string_view key) {
  return answer_unsigned(answer, key).value_or(0);
}

std::string answer_text(const nlohmann::json& answer, std::string_view key, std::string_view fallback) {
  const auto& v = answer_field(answer, key);
  return v.is_string() ? v.get<std::string>() : std::string(fallback);
}

double answer_real(const nlohmann::json& answer, std::string_view key) {
  const auto& v = answer_field(answer, key);
  return v.is_number() ? v.get<double>() : 0.0;
}

}  // namespace brixel
