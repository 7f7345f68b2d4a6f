/*
 * Applies the walkthrough's text rules to UTF-8 input through ICU. Case mapping converts the whole
 * string to UTF-16 and back, while net_slug and normalize_project_name walk it by code point and
 * share is_unicode_alphanumeric as their filter.
 */
#include "cli/board/walkthrough_text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace brixel {
namespace {

std::string to_utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

icu::UnicodeString from_utf8(std::string_view utf8) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

// Appends nothing when the value cannot be encoded, such as a surrogate.
void append_utf8(std::string& out, char32_t cp) {
  char buf[U8_MAX_LENGTH];
  int32_t len = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<uint8_t*>(buf), len, U8_MAX_LENGTH, static_cast<UChar32>(cp), error);
  if (!error) out.append(buf, static_cast<size_t>(len));
}

// Calls fn(code point) for each character; invalid bytes arrive as U+FFFD.
template <class Fn>
void for_each_code_point(std::string_view utf8, Fn fn) {
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  int32_t i = 0;
  const auto n = static_cast<int32_t>(utf8.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT_OR_FFFD(s, i, n, c);
    fn(static_cast<char32_t>(c));
  }
}

}  // namespace

std::string unicode_upper(std::string_view utf8) {
  icu::UnicodeString s = from_utf8(utf8);
  // The root locale keeps results equal on every machine; under a Turkish locale "i" would become
  // a dotted capital.
  s.toUpper(icu::Locale::getRoot());
  return to_utf8(s);
}

std::string unicode_lower(std::string_view utf8) {
  icu::UnicodeString s = from_utf8(utf8);
  s.toLower(icu::Locale::getRoot());
  return to_utf8(s);
}

bool is_unicode_alphanumeric(char32_t cp) {
  auto c = static_cast<UChar32>(cp);
  // The N mask covers letter-like and other numbers as well as decimal digits, so a superscript
  // two counts.
  return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Each rejected character gives its own "-" and inner runs stay: "VCC (3.3V)" becomes
// "vcc--3-3v-", then "vcc--3-3v" once trimmed.
std::string net_slug(std::string_view label) {
  std::string out;
  for_each_code_point(label, [&](char32_t cp) {
    if (cp == '_' || is_unicode_alphanumeric(cp)) {
      if (cp >= 'A' && cp <= 'Z') cp = cp - 'A' + 'a';
      append_utf8(out, cp);
    } else {
      out += '-';
    }
  });
  size_t begin = out.find_first_not_of('-');
  // A label with nothing to keep gives an empty slug; substr would throw on npos.
  if (begin == std::string::npos) return "";
  size_t end = out.find_last_not_of('-');
  return out.substr(begin, end - begin + 1);
}

std::string normalize_project_name(std::string_view name) {
  std::string kept;
  for_each_code_point(name, [&](char32_t cp) {
    if (is_unicode_alphanumeric(cp)) append_utf8(kept, cp);
  });
  return unicode_lower(kept);
}

}  // namespace brixel
