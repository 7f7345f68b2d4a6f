// "OK:", "ERROR:" and "Hint:" lines, coloured by one process-wide decision.
#pragma once

#include <string>
#include <string_view>

namespace brixel {

// Set once by main, before parsing: whether standard output is a terminal.
void set_colour_override(bool colour);
bool colour_override();

void print_ok(std::string_view text);
void print_ok_string(std::string text);
void print_error(std::string_view text);
void print_error_string(std::string text);
void print_hint(std::string_view text);
void print_hint_string(std::string text);

}  // namespace brixel
