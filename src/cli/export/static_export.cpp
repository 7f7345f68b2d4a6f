/*
 * Rewrites the model address in one pass over the page and only then inserts the script, so the
 * script's own text stays as it was given.
 */
#include "cli/export/static_export.h"

#include "common/embedded_assets.h"

namespace brixel {

std::string static_page_from(std::string_view page, std::string_view script) {
  constexpr std::string_view kFrom = "'glb?t='";
  constexpr std::string_view kTo = "'./3d.glb?t='";
  std::string out;
  // Each replacement adds 5 characters (8 become 13), so the 16 spare ones cover three; more hits
  // only cost a reallocation.
  out.reserve(page.size() + script.size() + 16);
  size_t start = 0;
  for (size_t hit; (hit = page.find(kFrom, start)) != std::string_view::npos; start = hit + kFrom.size()) {
    out.append(page.substr(start, hit - start));
    out.append(kTo);
  }
  out.append(page.substr(start));

  constexpr std::string_view kHead = "<head>";
  const size_t head = out.find(kHead);
  out.insert(head == std::string::npos ? 0 : head + kHead.size(), script);
  return out;
}

std::string static_index_html() {
  return static_page_from(embedded_asset("index.html").value_or(""), embedded_text("static-export.html").value_or(""));
}

}  // namespace brixel
