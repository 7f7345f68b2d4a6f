/*
 * Checks how the viewer page is turned into one that works as static files. static_page_from is
 * tried on short made-up pages, then static_index_html is compared with the embedded page and
 * script it is built from, by size and position.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli/export/static_export.h"
#include "common/embedded_assets.h"

namespace brixel {
namespace {

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Only the single-quoted URL is rewritten, at every occurrence; the double-quoted one stays. The
// script goes after the first head tag, or at the very start when there is none.
TEST(StaticPage, RewritesTheModelUrlAndInsertsTheScriptAfterHead) {
  const struct {
    const char* page;
    const char* want;
  } cases[] = {
      {"<html><head>\n<meta></head><body>load('glb?t=' + m)</body>",
       "<html><head><S>\n<meta></head><body>load('./3d.glb?t=' + m)</body>"},
      {"<p>no head 'glb?t=' and 'glb?t='</p>", "<S><p>no head './3d.glb?t=' and './3d.glb?t='</p>"},
      {"<head><head>", "<head><S><head>"},
      {"glb?t= \"glb?t=\"", "<S>glb?t= \"glb?t=\""},
  };
  for (const auto& c : cases) EXPECT_EQ(static_page_from(c.page, "<S>"), c.want) << c.page;
}

TEST(StaticPage, TheEmbeddedPageAsExported) {
  const std::string page(embedded_asset("index.html").value());
  const std::string script(embedded_text("static-export.html").value());
  const std::string out = static_index_html();

  EXPECT_EQ(occurrences(out, "'./3d.glb?t='"), 1u);
  EXPECT_EQ(occurrences(out, "'glb?t='"), 0u);
  // The rewrite adds the five characters ./3d. once, and the script accounts for the rest of the
  // growth.
  EXPECT_EQ(out.size(), page.size() + 5 + script.size());
  const size_t head = out.find("<head>");
  ASSERT_NE(head, std::string::npos);
  // Six is the length of the head tag, so the script must follow it directly.
  EXPECT_EQ(out.compare(head + 6, script.size(), script), 0);

  // One script element: its tag, a newline, the function, the closing tag and a newline.
  EXPECT_EQ(script.rfind("<script>\n", 0), 0u);
  EXPECT_EQ(script.substr(script.size() - 10), "</script>\n");
  EXPECT_EQ(occurrences(script, "<script"), 1u);
  EXPECT_EQ(occurrences(script, "</script>"), 1u);
}

}  // namespace
}  // namespace brixel
