// Unicode-aware text rules of the walkthrough: case mapping, the
// letter-or-digit test, net slugs and project-name normalisation.
#pragma once

#include <string>
#include <string_view>

namespace brixel {

// Full Unicode case mapping (ß upper-cases to SS), locale-independent.
std::string unicode_upper(std::string_view utf8);
std::string unicode_lower(std::string_view utf8);

// Alphabetic or numeric in any script.
bool is_unicode_alphanumeric(char32_t cp);

// Only a-z/A-Z swap; every other byte stays.
std::string ascii_upper(std::string_view text);

// Letters, digits and "_" stay (A-Z lowered), everything else becomes "-",
// then leading and trailing "-" go.
std::string net_slug(std::string_view label);

// Letters and digits only, then fully lower-cased: My-Board_v2 -> myboardv2.
std::string normalize_project_name(std::string_view name);

}  // namespace brixel
