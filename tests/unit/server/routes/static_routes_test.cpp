/*
 * Checks how the shell page and its script-free preview are served, with and without a one-time
 * ticket. A forked client opens a real loopback connection, so that the lookup of the connection's
 * user has something to find. Each load tries the quick part first and falls back to the worker's
 * part with the same reply. The shared check first records a load without a ticket, compares every
 * load that must not spend the ticket with it, then spends the ticket and looks at the changed
 * page.
 */
#include "server/routes/static_routes.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/embedded_assets.h"
#include "common/local_port.h"
#include "direct_routes.h"
#include "loopback_listener.h"
#include "server/core/state.h"
#include "server/http/content_policy.h"
#include "server/server.h"
#include "temp_folder.h"

namespace brixel {
namespace {

constexpr const char* kMeta = R"(<meta name="brixel-token" content="0123abcd">)";

TEST(ShellPage, TokenMetaGoesFirstInTheHead) {
  // The meta goes after the head tag, else after the html tag, else after the doctype, else in
  // front. Quoted attribute values may hold ">", so the tag's end is not simply the next ">"; an
  // unclosed head tag does not count.
  const struct {
    const char* what;
    std::string page;
    std::string expected;
  } cases[] = {
      {"a head", "<!DOCTYPE html><html><head><title>x</title></head><body><header></header></body></html>",
       std::string("<!DOCTYPE html><html><head>") + kMeta +
           "<title>x</title></head><body><header></header></body></html>"},
      {"a head with attributes, one holding >", "<html><HEAD data-x=\"a>b\" id='c>d'><title>x</title>",
       std::string("<html><HEAD data-x=\"a>b\" id='c>d'>") + kMeta + "<title>x</title>"},
      {"a header but no head", "<!doctype html><html lang=en><header>h</header>",
       std::string("<!doctype html><html lang=en>") + kMeta + "<header>h</header>"},
      {"a doctype alone", "<!DOCTYPE html>\n<p>hi</p>", std::string("<!DOCTYPE html>") + kMeta + "\n<p>hi</p>"},
      {"no tags to go by", "<p>hi</p>", std::string(kMeta) + "<p>hi</p>"},
      {"nothing at all", "", kMeta},
      {"an unclosed head tag", "<head", std::string(kMeta) + "<head"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_token_meta(c.page, "0123abcd"), c.expected) << c.what;
  // The token lands in a quoted attribute, so quotes, angle brackets and ampersands have to come
  // out as entities.
  EXPECT_EQ(with_token_meta("<head>", "a\"b<c>d&e'f"),
            R"(<head><meta name="brixel-token" content="a&quot;b&lt;c&gt;d&amp;e&#39;f">)");
}

using Headers = std::vector<HttpHeader>;
using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

// Plain pairs compare with == and print in failures. Order and repeats are kept, so a comparison
// covers the complete header list.
HeaderPairs pairs_of(const Reply& reply) {
  HeaderPairs out;
  for (const auto& h : reply.headers) out.emplace_back(h.name, h.value);
  return out;
}

// What a browser sends for a navigation in a tab; the prefetch case below reuses both entries and
// adds its purpose.
const Headers kTab = {{"Sec-Fetch-Mode", "navigate"}, {"Sec-Fetch-Dest", "document"}};

// The whole page route as the frame runs it: the quick part, then the
// worker's when the quick part leaves it.
Reply load(ServerState& state, bool preview, const std::string& target, Headers headers, const TcpEnd& peer,
           const TcpEnd& local, const char* method = "GET") {
  Request request(method, target, std::move(headers), "");
  request.set_ends(peer, local);
  Reply reply;
  const bool answered =
      preview ? serve_preview_fallback_quickly(state, request, reply) : serve_shell_page_quickly(state, request, reply);
  // A quick part that declines must leave the reply untouched, because the worker's part goes on
  // to fill the same object.
  if (!answered) {
    EXPECT_EQ(reply.status, 0);
    EXPECT_TRUE((preview ? serve_preview_fallback : serve_shell_page)(state, request, reply).ok());
  }
  return reply;
}

// A loopback connection from another process of ours: the client's end
// shows our user, the server's own end (asked as the client) no one to trust.
struct OurConnection {
  // The listener is declared before the client, so it already has its port when the client
  // connects to it.
  OurConnection() : forked(listener.port) {
    accepted = accept(listener.fd, nullptr, nullptr);
    client = ipv4_end(INADDR_LOOPBACK, forked.port);
    server = ipv4_end(INADDR_LOOPBACK, listener.port);
  }
  // Runs before the members are destroyed, so the accepted socket closes first, then the client,
  // then the listener.
  ~OurConnection() { close(accepted); }
  testing::Listener listener;
  testing::ForkedClient forked;
  int accepted = -1;
  TcpEnd client, server;
};

// Every load but our browser's navigation with a live ticket gets the page
// exactly as a load without a ticket does, and spends nothing; that one
// gets the token in the document, never stored, and spends the ticket.
// `policy` is the page's Content-Security-Policy.
void check_ticket_spending(bool preview, const std::string& path, const std::string& plain_page,
                           const std::string& tokened_page, const std::string& policy,
                           const std::string& project_dir = "/nowhere") {
  OurConnection connection;
  ASSERT_NE(connection.forked.port, 0);
  // The state is built for the listener's port, so the server end used in the requests is the
  // server's own address.
  auto state = build_server_state(ServerConfig{project_dir, connection.listener.port, 3040, {}});
  auto ticket = issue_tab_ticket(*state);
  ASSERT_TRUE(ticket);
  // The extra parameter in front shows that the ticket is found anywhere in the query.
  const std::string with_ticket = path + "?_cb=1&brixel_ticket=" + *ticket;
  const TcpEnd& client = connection.client;
  const TcpEnd& server = connection.server;

  // Both encodings run on the same ticket, which works only because no case in the loop spends it.
  // The gzip body is compared only with the ticketless gzip reply, not with the page's text.
  for (const char* encoding : {"identity", "gzip"}) {
    const Headers asked = {{"Accept-Encoding", encoding}};
    const Reply today = load(*state, preview, path, asked, client, server);
    ASSERT_EQ(today.status, 200);
    if (std::string_view(encoding) == "identity") EXPECT_EQ(today.body_view(), plain_page) << path;
    // Keeps Accept-Encoding the same as in the reference load, so a difference in the reply can
    // come only from the added headers, the target, the ends or the method.
    auto also = [&](Headers more) {
      Headers all = asked;
      all.insert(all.end(), more.begin(), more.end());
      return all;
    };
    // Each row breaks one condition for spending. The untrusted client is the same connection with
    // its ends swapped. The HEAD row expects the full body too, since the route itself does not
    // drop it.
    const struct {
      const char* what;
      std::string target;
      Headers headers;
      TcpEnd peer, local;
      const char* method = "GET";
    } unspent[] = {
        {"no navigation", with_ticket, also({}), client, server},
        {"a fetch", with_ticket, also({{"Sec-Fetch-Mode", "cors"}, {"Sec-Fetch-Dest", "empty"}}), client, server},
        {"a prefetch", with_ticket, also({kTab[0], kTab[1], {"Sec-Purpose", "prefetch"}}), client, server},
        {"a HEAD", with_ticket, also(kTab), client, server, "HEAD"},
        {"a client of no one we trust", with_ticket, also(kTab), server, client},
        {"a client with no known ends", with_ticket, also(kTab), {}, {}},
        {"an unknown ticket", path + "?brixel_ticket=" + std::string(32, '0'), also(kTab), client, server},
        {"an empty ticket", path + "?brixel_ticket=", also(kTab), client, server},
    };
    for (const auto& c : unspent) {
      const Reply reply = load(*state, preview, c.target, c.headers, c.peer, c.local, c.method);
      EXPECT_EQ(reply.status, today.status) << c.what;
      EXPECT_EQ(pairs_of(reply), pairs_of(today)) << c.what;
      EXPECT_EQ(reply.cross_origin, today.cross_origin) << c.what;
      EXPECT_EQ(reply.body_view(), today.body_view()) << c.what;
      // Checked after each load, so a failure names the row that spent the ticket.
      EXPECT_TRUE(testing::ticket_live(*state, *ticket)) << c.what;
    }
  }

  // Sent without Accept-Encoding, so the body can be compared as plain text.
  const Reply spent = load(*state, preview, with_ticket, kTab, client, server);
  EXPECT_EQ(spent.status, 200);
  const std::string token = state->access_token;
  std::string expected = tokened_page;
  // The token exists only once the state is built, so callers write a 7-character marker, replaced
  // here until none is left. A page without the marker passes through unchanged.
  for (size_t at; (at = expected.find("@TOKEN@")) != std::string::npos;) expected.replace(at, 7, token);
  EXPECT_EQ(spent.body_view(), expected);
  const HeaderPairs never_stored = {
      {"Content-Type", "text/html; charset=utf-8"},
      {"Cache-Control", "no-store, no-cache, must-revalidate, proxy-revalidate"},
      {"Pragma", "no-cache"},
      {"Surrogate-Control", "no-store"},
      {"Referrer-Policy", "no-referrer"},
      {"Content-Security-Policy", policy},
  };
  // Compares the complete list in order, so an additional header would fail here as well.
  EXPECT_EQ(pairs_of(spent), never_stored);
  EXPECT_FALSE(spent.cross_origin);
  EXPECT_FALSE(testing::ticket_live(*state, *ticket));

  // The same request with the spent ticket falls back to the ordinary page instead of an error.
  const Reply again = load(*state, preview, with_ticket, kTab, client, server);
  EXPECT_EQ(again.body_view(), plain_page);

  // The worker's part alone, as where the kernel has no socket diagnostics.
  auto second = issue_tab_ticket(*state);
  ASSERT_TRUE(second);
  // Calls the worker's part directly, without load(), so it has to check and spend the ticket
  // itself.
  Request request("GET", path + "?brixel_ticket=" + *second, kTab, "");
  request.set_ends(client, server);
  Reply full;
  ASSERT_TRUE((preview ? serve_preview_fallback : serve_shell_page)(*state, request, full).ok());
  EXPECT_EQ(full.body_view(), expected);
  EXPECT_FALSE(testing::ticket_live(*state, *second));
}

// The hashes of the page's inline scripts go between these two parts, at the end of script-src.
constexpr const char* kPagePolicyStart = "default-src 'self' data: blob:; script-src 'self' blob: 'unsafe-eval'";
constexpr const char* kPagePolicyEnd = "; style-src 'self' 'unsafe-inline'";

TEST(ShellPage, OurNavigationAloneSpendsTheTicket) {
  const std::string page(embedded_asset("index.html").value_or(""));
  ASSERT_FALSE(page.empty());
  // The token's own script and the page's.
  const auto hashes = inline_script_hashes(page);
  // Fatal, because both entries are indexed below.
  ASSERT_EQ(hashes.size(), 2u);
  // The parentheses make the middle a std::string first; without them two character pointers would
  // be added. The hashes of the plain page also hold for the one with the token, since the meta
  // tag adds no script.
  const std::string policy = kPagePolicyStart + (" " + hashes[0] + " " + hashes[1]) + kPagePolicyEnd;
  for (const char* path : {"/", "/index.html"})
    check_ticket_spending(false, path, page, with_token_meta(page, "@TOKEN@"), policy);
}

TEST(ShellPage, TheOverridePageTakesTheTokenToo) {
  testing::TempFolder folder;
  const std::string file = (folder.dir() / "page.html").string();
  std::ofstream(file) << "<p>a page in the making</p><script>go()</script>";
  // Set before the helper makes any request, and left in place for all of its loads.
  setenv("BRIXEL_SHELL_PATH", file.c_str(), 1);
  check_ticket_spending(
      false, "/", "<p>a page in the making</p><script>go()</script>",
      R"(<meta name="brixel-token" content="@TOKEN@"><p>a page in the making</p><script>go()</script>)",
      kPagePolicyStart + (" " + inline_script_hashes("<script>go()</script>")[0]) + kPagePolicyEnd);
  // Later tests in the process need the embedded page again. A fatal failure in the helper returns
  // only from the helper, so this line is still reached.
  unsetenv("BRIXEL_SHELL_PATH");
}

// Opened with a ticket, the preview holds its images, not the token: each
// one that is built (and text, for the drawings) as a data: address.
TEST(ShellPage, TheNoScriptPreviewInlinesItsImages) {
  testing::TempFolder project;
  const auto dist = project.dir() / "dist" / "lib" / "index";
  std::filesystem::create_directories(dist);
  // The length of 6 keeps the NUL and the byte after it: 89 50 4E 47 00 FF encodes to "iVBORwD/",
  // with no padding.
  std::ofstream(dist / "3d.png", std::ios::binary) << std::string("\x89PNG\0\xff", 6);
  std::ofstream(dist / "pcb.svg") << "<svg><script>alert(1)</script></svg>";
  std::ofstream(dist / "schematic.svg", std::ios::binary) << "<svg>\xff</svg>";  // not UTF-8: left to its address
  const std::string page(embedded_asset("preview.html").value_or(""));
  std::string inlined = page;
  const std::pair<const char*, std::string> images[] = {
      {"src=\"3d.png\"", "src=\"data:image/png;base64,iVBORwD/\""},
      {"src=\"pcb.svg\"", "src=\"data:image/svg+xml;base64,PHN2Zz48c2NyaXB0PmFsZXJ0KDEpPC9zY3JpcHQ+PC9zdmc+\""},
  };
  // Builds the expected page by swapping each address for its data: form. A missing address would
  // make replace throw.
  for (const auto& [from, to] : images) inlined.replace(inlined.find(from), std::string_view(from).size(), to);
  // The drawing that cannot be inlined must still show its ordinary address in the expected page.
  ASSERT_NE(inlined.find("src=\"schematic.svg\""), std::string::npos);
  // A script inside an SVG stays inert in an img but could run in an object element, and one
  // drawing here carries a script.
  ASSERT_EQ(page.find("<object"), std::string::npos);
  // The expected page holds no token marker, so this also shows that the token does not reach the
  // preview. The policy has to allow data: images, or the inlined ones would be blocked.
  check_ticket_spending(true, "/preview", page, inlined,
                        "default-src 'none'; img-src 'self' data:; style-src 'unsafe-inline'", project.dir().string());
}

}  // namespace
}  // namespace brixel
