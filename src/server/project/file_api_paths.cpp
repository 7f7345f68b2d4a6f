#include "server/project/file_api_paths.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/utf8.h"
#include "server/http/http.h"

namespace brixel {
namespace {

constexpr std::array<std::string_view, 3> kPathKeys = {"file_path", "old_file_path", "new_file_path"};
// The parts of the API whose bodies tsci dev reads as JSON or forms.
constexpr std::array<std::string_view, 3> kFileApi = {"/api/files/", "/api/events/", "/api/admin/"};

bool is_path_key(std::string_view key) { return std::find(kPathKeys.begin(), kPathKeys.end(), key) != kPathKeys.end(); }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte that "%" and two hex digits at `at` stand for; nothing for any
// other text there.
std::optional<char> escaped_byte(std::string_view text, size_t at) {
  if (text[at] != '%' || at + 2 >= text.size()) return std::nullopt;
  const int hi = hex_value(text[at + 1]);
  const int lo = hex_value(text[at + 2]);
  if (hi < 0 || lo < 0) return std::nullopt;
  return static_cast<char>(hi * 16 + lo);
}

// Percent-decoding as URLSearchParams does it: a "%" without two hex digits
// stays, and in a form "+" is a space.
std::string percent_decoded(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (const auto byte = escaped_byte(text, i)) {
      out += *byte;
      i += 2;
      continue;
    }
    out += plus_is_space && text[i] == '+' ? ' ' : text[i];
  }
  return out;
}

bool is_unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// One path segment with its unreserved characters decoded (other escapes
// stay as sent); nothing when it holds a slash, backslash or NUL in any form.
std::optional<std::string> decoded_segment(std::string_view segment) {
  std::string out;
  out.reserve(segment.size());
  for (size_t i = 0; i < segment.size(); ++i) {
    const std::optional<char> byte = escaped_byte(segment, i);
    const char c = byte.value_or(segment[i]);
    if (c == '/' || c == '\\' || c == '\0') return std::nullopt;
    if (byte && is_unreserved(c)) {
      out += c;
      i += 2;
      continue;
    }
    out += segment[i];
  }
  return out;
}

bool form_leaves_project(std::string_view form) {
  for (std::string_view piece : query_pieces(form)) {
    const size_t eq = piece.find('=');
    if (!is_path_key(percent_decoded(piece.substr(0, eq), true))) continue;
    const std::string value = eq == std::string_view::npos ? "" : percent_decoded(piece.substr(eq + 1), true);
    if (path_leaves_project(value)) return true;
  }
  return false;
}

// nothing: the body is no JSON we can read.
std::optional<bool> json_leaves_project(std::string_view body) {
  const nlohmann::json doc = nlohmann::json::parse(utf8_lossy(body), nullptr, false);
  if (doc.is_discarded()) return std::nullopt;
  if (!doc.is_object()) return false;
  for (std::string_view key : kPathKeys) {
    auto it = doc.find(key);
    if (it != doc.end() && it->is_string() && path_leaves_project(it->get_ref<const std::string&>())) return true;
  }
  return false;
}

std::string media_type(std::string_view content_type) {
  std::string_view type = content_type.substr(0, content_type.find(';'));
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  std::string out(type);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

bool path_leaves_project(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return true;
  std::string slashed(path);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  if (slashed.starts_with('/')) return true;
  std::string_view rest = slashed;
  for (;;) {
    const size_t slash = rest.find('/');
    if (rest.substr(0, slash) == "..") return true;
    if (slash == std::string_view::npos) return false;
    rest.remove_prefix(slash + 1);
  }
}

std::optional<std::string> normalised_upstream_path(std::string_view path) {
  std::vector<std::string> kept;
  bool ends_in_slash = false;  // as "/a/", "/a/." and "/a/b/.." do
  for (std::string_view rest = path;;) {
    const size_t slash = rest.find('/');
    const std::optional<std::string> segment = decoded_segment(rest.substr(0, slash));
    if (!segment) return std::nullopt;
    ends_in_slash = true;
    if (*segment == "..") {
      if (kept.empty()) return std::nullopt;
      kept.pop_back();
    } else if (!segment->empty() && *segment != ".") {
      kept.push_back(*segment);
      ends_in_slash = false;
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::string out;
  for (const std::string& segment : kept) out += "/" + segment;
  return out.empty() || ends_in_slash ? out + "/" : out;
}

bool file_api_request_refused(std::string_view target, std::string_view content_type, std::string_view body) {
  const size_t question = target.find('?');
  // tsci dev may decode the path before it routes; the prefix test does too.
  const std::string path = percent_decoded(target.substr(0, question), false);
  if (!path.starts_with("/api/")) return false;
  if (question != std::string_view::npos && form_leaves_project(target.substr(question + 1))) return true;
  const std::string type = media_type(content_type);
  // Not read here the way tsci dev reads it, and the RunFrame page sends none.
  if (type == "multipart/form-data") return true;
  if (type == "application/x-www-form-urlencoded" && form_leaves_project(body)) return true;
  const std::optional<bool> json = json_leaves_project(body);
  if (json.value_or(false)) return true;
  const bool file_api =
      std::any_of(kFileApi.begin(), kFileApi.end(), [&](std::string_view p) { return path.starts_with(p); });
  return file_api && !json && !body.empty() && type != "application/x-www-form-urlencoded";
}

}  // namespace brixel
