/*
 * Shortens a package name by plain text search, without checking its form.
 */
#include "common/package_name.h"

#include <algorithm>

namespace brixel {

std::string package_name_after_last_dot(std::string_view package_name) {
  const size_t dot = package_name.rfind('.');
  return std::string(dot == std::string_view::npos ? package_name : package_name.substr(dot + 1));
}

std::string package_base_name(std::string_view package_name) {
  std::string base = package_name_after_last_dot(package_name);
  // A name of nothing but "@" gives npos here, which min turns into the whole length, so the
  // result is empty.
  base.erase(0, std::min(base.find_first_not_of('@'), base.size()));
  return base;
}

}  // namespace brixel
