/*
 * Builds the /state object in two passes over kStateFields, one summing the exact length and one
 * appending, while a compile-time check holds the table's order.
 */
#include "server/routes/state_reply.h"

#include <iterator>

namespace brixel {
namespace {

constexpr bool in_byte_order() {
  // Strictly less, so a repeated name fails the build too.
  for (size_t i = 1; i < std::size(kStateFields); ++i)
    if (!(kStateFields[i - 1].name < kStateFields[i].name)) return false;
  return true;
}
static_assert(in_byte_order(), "kStateFields: keep the names in byte order, as a dump writes them");

}  // namespace

std::string state_reply_text(const StateTexts& texts) {
  size_t size = 1;
  // The 4 is a separator, two quotes and a colon: port 8080 takes 4 + 4 + 4 = 12 bytes.
  for (const auto& field : kStateFields) size += field.name.size() + 4 + (texts.*field.text).size();
  std::string out;
  out.reserve(size);
  char before = '{';
  for (const auto& field : kStateFields) {
    out.push_back(before);
    before = ',';
    out.push_back('"');
    out.append(field.name);
    out.append("\":");
    out.append(texts.*field.text);
  }
  out.push_back('}');
  return out;
}

}  // namespace brixel
