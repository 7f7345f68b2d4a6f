/*
 * Checks the pieces of JavaScript source that brixel builds: quoted string literals, plain numbers
 * and a guarded call to a function on window.
 */
#include "cli/page/snippet_text.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brixel {
namespace {

TEST(SnippetText, StringLiteralsKeepTheTypedText) {
  const std::pair<std::string, std::string> cases[] = {
      {"U1", "\"U1\""},
      {"a\"b", "\"a\\\"b\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"line\nbreak\t", "\"line\\nbreak\\t\""},
      {std::string("nul\0"
                   "1",
                   5),
       "\"nul\\u00001\""},  // not a legacy octal escape
      {"\x1b", "\"\\u001b\""},
      {"caf\xc3\xa9 \xe2\x86\x94", "\"caf\xc3\xa9 \xe2\x86\x94\""},
      {"</script>", "\"</script>\""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(js_string_literal(in), want) << in;
}

TEST(SnippetText, NumbersInShortestPlainForm) {
  // JavaScript's own conversion would write 1e21 and 1e-7 with exponents; here the digits are
  // written out.
  const std::pair<double, const char*> cases[] = {
      {12, "12"}, {0.5, "0.5"}, {-3, "-3"}, {1e21, "1000000000000000000000"}, {1e-7, "0.0000001"}, {2.675, "2.675"}};
  for (const auto& [in, want] : cases) EXPECT_EQ(js_number(in), want) << in;
}

TEST(SnippetText, WindowCallFallsBackToAnUpdateError) {
  // An empty second argument gives a call with empty parentheses. The typeof guard makes a shell
  // without the helper return an error object instead of throwing.
  EXPECT_EQ(call_window_function("inspectClear", ""),
            "if (typeof window.inspectClear === 'function') return window.inspectClear(); "
            "return {error: \"inspectClear helper not in shell \xE2\x80\x94 update brixel\"};");
}

}  // namespace
}  // namespace brixel
