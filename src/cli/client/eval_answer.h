// Reading the page's answer to a snippet: fields are looked up only in an
// object, mistyped ones fall back to defaults, and an "error" text fails.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace brixel {

// When the answer's "error" is a text: prints "<prefix> failed: <text>" and
// fails with the text as the tag.
Status answer_error(const nlohmann::json& answer, std::string_view prefix);

// A non-negative integer field, when it is one.
std::optional<uint64_t> answer_unsigned(const nlohmann::json& answer, std::string_view key);
// A non-negative integer field, else 0.
uint64_t answer_count(const nlohmann::json& answer, std::string_view key);

// A text field, else `fallback`.
std::string answer_text(const nlohmann::json& answer, std::string_view key, std::string_view fallback);

// A number field (integer or real) as a double, else 0.
double answer_real(const nlohmann::json& answer, std::string_view key);

// The field itself, or null when absent or when the answer is no object.
const nlohmann::json& answer_field(const nlohmann::json& answer, std::string_view key);

}  // namespace brixel
