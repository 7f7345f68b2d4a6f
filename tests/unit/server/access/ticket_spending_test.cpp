/*
 * Runs is_document_navigation over requests that differ in method and headers and compares each
 * answer with the row's. The answer is true for a GET whose fetch metadata has the mode navigate
 * and the destination document, iframe or frame, unless a purpose header marks the load as made
 * ahead of time. Both metadata headers are needed; either one alone is not enough.
 */
#include "server/access/ticket_spending.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace brixel {
namespace {

// Only a browser's load of a document, in a tab or a frame, and not a
// prefetch or prerender of one, counts as the page's own navigation.
TEST(TicketSpending, DocumentNavigationIsReadFromFetchMetadata) {
  using Headers = std::vector<HttpHeader>;
  // The smallest set that counts as a navigation. The purpose and method rows start from it, so
  // the one thing they change is what turns the answer to false.
  const Headers tab = {{"Sec-Fetch-Mode", "navigate"}, {"Sec-Fetch-Dest", "document"}};
  // Takes the list by value and returns the changed copy, so tab stays as it is for later rows and
  // calls can be nested.
  auto with = [](Headers headers, HttpHeader more) {
    headers.push_back(std::move(more));
    return headers;
  };
  // Header names match in any case, values only as written: sec-fetch-mode is accepted, the value
  // Navigate is not.
  const struct {
    const char* what;
    const char* method;
    Headers headers;
    bool navigation;
  } cases[] = {
      {"a tab", "GET", tab, true},
      {"a frame", "GET", {{"sec-fetch-mode", "navigate"}, {"sec-fetch-dest", "iframe"}}, true},
      {"a frameset's frame", "GET", {{"Sec-Fetch-Mode", "navigate"}, {"Sec-Fetch-Dest", "frame"}}, true},
      {"with the other fetch metadata", "GET",
       with(with(tab, {"Sec-Fetch-Site", "cross-site"}), {"Sec-Fetch-User", "?1"}), true},
      {"no fetch metadata", "GET", {}, false},
      {"a fetch", "GET", {{"Sec-Fetch-Mode", "cors"}, {"Sec-Fetch-Dest", "empty"}}, false},
      {"a no-cors fetch", "GET", {{"Sec-Fetch-Mode", "no-cors"}, {"Sec-Fetch-Dest", "empty"}}, false},
      {"an object", "GET", {{"Sec-Fetch-Mode", "navigate"}, {"Sec-Fetch-Dest", "object"}}, false},
      {"an embed", "GET", {{"Sec-Fetch-Mode", "navigate"}, {"Sec-Fetch-Dest", "embed"}}, false},
      {"a worker", "GET", {{"Sec-Fetch-Mode", "same-origin"}, {"Sec-Fetch-Dest", "worker"}}, false},
      {"a mode alone", "GET", {{"Sec-Fetch-Mode", "navigate"}}, false},
      {"a destination alone", "GET", {{"Sec-Fetch-Dest", "document"}}, false},
      {"a value in other case", "GET", {{"Sec-Fetch-Mode", "Navigate"}, {"Sec-Fetch-Dest", "document"}}, false},
      {"a prefetch", "GET", with(tab, {"Sec-Purpose", "prefetch"}), false},
      {"a prerender", "GET", with(tab, {"Sec-Purpose", "prefetch;prerender"}), false},
      {"an older prefetch", "GET", with(tab, {"Purpose", "prefetch"}), false},
      {"a preview", "GET", with(tab, {"X-Purpose", "preview"}), false},
      {"a link prefetch", "GET", with(tab, {"X-Moz", "prefetch"}), false},
      {"a HEAD", "HEAD", tab, false},
      {"a form's POST", "POST", tab, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_document_navigation(Request(c.method, "/?brixel_ticket=x", c.headers, "")), c.navigation) << c.what;
  }
}

}  // namespace
}  // namespace brixel
