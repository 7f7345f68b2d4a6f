// Building blocks of the JavaScript snippets sent to the page. User text goes
// in as a JSON string literal, so the page receives exactly what was typed.
#pragma once

#include <string>
#include <string_view>

#include "cli/page/page_functions.h"

namespace brixel {

std::string js_string_literal(std::string_view text);

// The shortest decimal form of a finite number without an exponent ("12",
// "0.5"), as JavaScript reads it back.
std::string js_number(double value);

// "if (typeof window.F === 'function') return window.F(<arguments>);" and
// otherwise the answer {error: "F helper not in shell — update brixel"}.
std::string call_window_function(PageFunction function, std::string_view arguments);

}  // namespace brixel
