/*
 * Checks which inline scripts of a page get a hash and how the hashes enter its policy.
 * inline_script_hashes returns a quoted sha256 source for each distinct script text, in page
 * order, and page_policy puts these into script-src.
 */
#include "server/http/content_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brixel {
namespace {

// The single quotes are part of the value, as a policy needs them around a hash source.
const std::string kA = "'sha256-ypeBEsobvcr6wjGzmiPcTaeG7/gUfE5yuYB3ha/uSLs='";
const std::string kB = "'sha256-PiPoFgA5WUoziU9lZOGxNIu9egCI1CxKy3PurtWcAJ0='";
const std::string kC = "'sha256-Ln0sA6lQeuJl7PW1NWiFpTOTogKdJBOUmXJloaJa78Y='";
const std::string kLines = "'sha256-y7mwbibx6WuYox317xYl56MuA5mF3wVxwS1ohW6BGqY='";  // "g\nh\ni"

// The browser allows an inline script by the digest of the text it sees.
TEST(ContentPolicy, InlineScriptsAreHashedAsTheBrowserSeesThem) {
  const struct {
    const char* what;
    std::string page;
    std::vector<std::string> hashes;
  } cases[] = {
      {"one script", "<script>a</script>", {kA}},
      {"an external script has no text of its own", "<script src=\"x.js\">a</script><script>b</script>", {kB}},
      {"src unquoted, and upper case", "<script SRC=x.js></script><SCRIPT type=module>a</SCRIPT >", {kA}},
      {"data-src is no src", "<script data-src=\"x.js\">a</script>", {kA}},
      {"a '>' inside a quoted value", "<script id='x>y' data-q=\">\">c</script>", {kC}},
      {"in a comment it is no script", "<!-- <script>a</script> --><script>b</script>", {kB}},
      {"line breaks as the parser leaves them", "<script>g\r\nh\ri</script>", {kLines}},
      {"the same text twice, once", "<script>a</script><p></p><script>a</script><script>b</script>", {kA, kB}},
      {"no end tag: the rest of the page", "<script>a", {kA}},
      {"other tags", "<scripts>a</scripts><noscript>b</noscript><p>script</p>", {}},
      {"nothing", "", {}},
  };
  // The comparison includes order and count: the texts a, a, b give kA, kB, with the repeat left
  // out.
  for (const auto& c : cases) EXPECT_EQ(inline_script_hashes(c.page), c.hashes) << c.what;
}

TEST(ContentPolicy, PagePolicyNamesItsScriptsAndNoOtherPlace) {
  // The hashes follow 'unsafe-eval' with one space before each. The page without scripts below
  // gets none, and no space is left before the semicolon.
  EXPECT_EQ(page_policy("<head><script>a</script></head><body><script>b</script></body>"),
            "default-src 'self' data: blob:; script-src 'self' blob: 'unsafe-eval' " + kA + " " + kB +
                "; style-src 'self' 'unsafe-inline'");
  EXPECT_EQ(page_policy("<p>no script</p>"),
            "default-src 'self' data: blob:; script-src 'self' blob: 'unsafe-eval'; style-src 'self' 'unsafe-inline'");
}

}  // namespace
}  // namespace brixel
