/*
 * Checks the decision taken on a request from its head and from whether it has a body, first
 * through admit_request with the route table's own access for the path, then through
 * strip_token_param and sender_allowed by themselves. Tables of request heads run against a policy
 * built from a port, an optional proxy address template and a token. A refusal must carry its
 * status and text, an admission must tell whether the right token was shown. The policies are
 * const and each row has its own head, so rows share no changing state and their order is free.
 */
#include <gtest/gtest.h>

#include "server/access/sender_check.h"

#include "server/routes/routes.h"

namespace brixel {
namespace {

// The near misses below change the case of the last character, drop it, or add one more. The first
// of these needs a token that ends in a letter.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

// The target goes in whole, query included, because the token may stand there, while the route
// table is asked about head.path() alone.
RequestHead head(std::string method, std::string target, std::vector<HttpHeader> headers) {
  return RequestHead{std::move(method), std::move(target), std::move(headers)};
}

// Called bare it gives the header that admits; a case passes a value to show a wrong, short or
// empty token.
HttpHeader with_token(std::string value = kToken) { return {"X-Brixel-Token", std::move(value)}; }

// The gate as the frame runs it: with what the route table asks of the path.
GateVerdict gate(const SenderPolicy& policy, const RequestHead& head, bool has_body) {
  // Access comes from the real route table, not from the case, so a change there can change these
  // results. A path such as /nowhere must still be refused without the token.
  return admit_request(policy, head, has_body, route_access(head.path()));
}

// The head-stage gate: what it refuses, from the head alone.
TEST(RequestGate, AdmitsOrRefusesFromTheHead) {
  // No proxy is given, so only loopback names and the server's own origins on port 8850 pass the
  // sender check. A loopback origin on port 8851 fails by its port alone.
  const SenderPolicy policy = make_sender_policy(8850, std::nullopt, kToken);
  // Begins with '?', so it fits targets that have no query yet; the /console case writes the
  // parameter out behind '&' instead.
  const std::string q = std::string("?brixel_token=") + kToken;
  struct Case {
    RequestHead head;
    // Whether the request may go on. A refused row must also give 403 and Forbidden, whichever
    // check refused it.
    bool admitted;
  };
  // The sender check holds apart from the token check: GET / with a foreign Origin is refused
  // though the page needs no token, and GET /state with a foreign Origin is refused though the
  // token is right.
  const Case cases[] = {
      // The token: header or query, exact, on every data route.
      {head("GET", "/state", {}), false},
      {head("GET", "/state", {with_token()}), true},
      {head("GET", "/state", {{"x-brixel-token", kToken}}), true},
      {head("GET", "/state" + q, {}), true},
      {head("GET", "/console?since=3&brixel_token=" + std::string(kToken), {}), true},
      {head("GET", "/state", {with_token("0123456789abcdef0123456789abcdeF")}), false},
      {head("GET", "/state", {with_token("0123456789abcdef0123456789abcde")}), false},
      {head("GET", "/state", {with_token("")}), false},
      {head("GET", "/state?brixel_token=", {}), false},
      {head("GET", "/state?brixel_token=" + std::string(kToken) + "0", {}), false},
      {head("GET", "/state?Brixel_token=" + std::string(kToken), {}), false},
      // A wrong header is not rescued by a right query.
      {head("GET", "/state" + q, {with_token("nope")}), false},
      {head("POST", "/eval", {{"host", "localhost"}, with_token()}), true},
      {head("GET", "/eval/pending", {}), false},
      {head("GET", "/api/camera-command", {}), false},
      {head("GET", "/glb?t=1", {}), false},
      {head("GET", "/runframe/", {}), false},
      {head("GET", "/runframe/api/files/get" + q, {}), true},
      {head("GET", "/nowhere", {}), false},
      // The page and its embedded files need none.
      {head("GET", "/", {}), true},
      {head("GET", "/?_cb=1", {}), true},
      {head("GET", "/index.html", {}), true},
      {head("GET", "/preview", {}), true},
      {head("GET", "/velk.css", {}), true},
      {head("GET", "/favicon.ico", {}), true},
      {head("GET", "/js/velk-3d-viewer.min.js", {}), true},
      {head("GET", "/js/environmentSpecular.env", {{"Origin", "null"}}), true},
      {head("GET", "/index.html/", {}), false},
      {head("GET", "/jsx", {}), false},
      // The ticket exchange wants a ticket instead, from the page's own
      // origins only: never an opaque one, even with the token. Issuing a
      // ticket wants the token.
      {head("POST", "/ticket/exchange?brixel_ticket=ab", {}), true},
      {head("POST", "/ticket/exchange?brixel_ticket=ab", {{"Origin", "http://127.0.0.1:8850"}}), true},
      {head("POST", "/ticket/exchange?brixel_ticket=ab", {{"Origin", "http://LOCALHOST:8850"}}), true},
      {head("POST", "/ticket/exchange?brixel_ticket=ab", {{"Origin", "null"}}), false},
      {head("POST", "/ticket/exchange?brixel_ticket=ab", {{"Origin", "NULL"}}), false},
      {head("POST", "/ticket/exchange?brixel_ticket=ab", {{"Origin", "null"}, with_token()}), false},
      {head("OPTIONS", "/ticket/exchange?brixel_ticket=ab", {{"Origin", "null"}}), false},
      {head("POST", "/ticket/exchange", {{"Origin", "https://evil.example"}}), false},
      {head("POST", "/ticket/exchange", {{"Origin", "http://127.0.0.1:8851"}}), false},
      {head("POST", "/ticket/exchange", {{"Host", "evil.example"}}), false},
      {head("POST", "/ticket/exchange/", {}), false},
      {head("POST", "/ticket", {}), false},
      {head("POST", "/ticket", {with_token()}), true},
      // Nor does a preflight, which carries none.
      {head("OPTIONS", "/eval", {{"Origin", "null"}}), true},
      // An opaque origin only with the token; a foreign one never.
      {head("POST", "/eval", {{"origin", "null"}}), false},
      {head("POST", "/eval", {{"origin", "null"}, with_token()}), true},
      {head("GET", "/state", {{"Origin", "https://evil.example"}, with_token()}), false},
      {head("GET", "/", {{"Origin", "https://evil.example"}}), false},
      {head("GET", "/state", {{"HOST", "evil.example"}, with_token()}), false},
      {head("OPTIONS", "/nowhere", {{"Origin", "https://evil.example"}}), false},
      {head("POST", "/shutdown", {{"Host", "127.0.0.1"}, {"Origin", "http://127.0.0.1:8851"}, with_token()}), false},
      // Values are taken as sent: no percent-decoding.
      {head("GET", "/state", {{"Host", "%6cocalhost"}, with_token()}), false},
      // The first of a repeated header decides (the frame refuses two Hosts earlier).
      {head("GET", "/state", {{"Origin", "null"}, {"Origin", "https://evil.example"}, with_token()}), true},
  };
  for (const auto& c : cases) {
    // There is no body in any of these rows, so the 413 for a body can't stand in for the 403
    // under test.
    auto refusal = gate(policy, c.head, false).refusal;
    // An empty refusal means admitted, hence the negation. Method and target label the failure
    // because the rows have no names.
    EXPECT_EQ(!refusal, c.admitted) << c.head.method << " " << c.head.target;
    // A row that is wrongly admitted has failed above already; without this guard the next lines
    // would read an empty refusal.
    if (refusal) {
      EXPECT_EQ(refusal->status, 403);
      EXPECT_EQ(refusal->text, "Forbidden");
    }
  }
}

// What needs no token takes no body, even with the token, before any other
// check; the verdict tells who showed the token, on any route.
TEST(RequestGate, NoBodyWhereNoTokenIsNeeded) {
  const SenderPolicy policy = make_sender_policy(8850, std::nullopt, kToken);
  const std::string q = std::string("?brixel_token=") + kToken;
  struct Case {
    RequestHead head;
    bool has_body;
    // An expected 413 shows that the body was refused before the token and the sender were looked
    // at; 403 comes from those later checks.
    int status;  // 0: admitted
    // Compared for admitted rows only. The last row shows the right token but is refused for its
    // Origin, so its false is not checked.
    bool token_shown;
  };
  // The order of checks shows in pairs. PUT with a body and a foreign Origin gives 413, while GET
  // with a foreign Origin and no body gives 403. POST /eval needs the token, so its body is no
  // obstacle: 403 without the token, admitted with it.
  const Case cases[] = {
      {head("POST", "/", {}), true, 413, false},
      {head("POST", "/index.html" + q, {}), true, 413, false},
      {head("PUT", "/js/velk-3d-viewer.min.js", {{"Origin", "https://evil.example"}}), true, 413, false},
      {head("OPTIONS", "/eval", {with_token()}), true, 413, false},
      {head("POST", "/eval", {with_token()}), true, 0, true},
      {head("POST", "/eval", {}), true, 403, false},
      {head("GET", "/", {}), false, 0, false},
      {head("GET", "/" + q, {}), false, 0, true},
      {head("GET", "/preview", {with_token("nope")}), false, 0, false},
      {head("OPTIONS", "/eval", {with_token()}), false, 0, true},
      {head("GET", "/" + q, {{"Origin", "https://evil.example"}}), false, 403, false},
  };
  for (const auto& c : cases) {
    const GateVerdict verdict = gate(policy, c.head, c.has_body);
    // Turns a missing refusal into 0, so one comparison covers admitted and refused rows.
    EXPECT_EQ(verdict.refusal ? verdict.refusal->status : 0, c.status) << c.head.method << " " << c.head.target;
    if (c.status == 413) EXPECT_EQ(verdict.refusal->text, "Payload Too Large");
    // token_shown tells that the right token came, not that it was needed: GET / with it gives
    // true, and /preview with a wrong one is admitted with false.
    if (!verdict.refusal) EXPECT_EQ(verdict.token_shown, c.token_shown) << c.head.method << " " << c.head.target;
  }
}

// A server without a token serves only the page and its files.
TEST(RequestGate, AnEmptyTokenAdmitsNoDataRoute) {
  // With an empty token in the policy, a plain comparison would find the empty header or parameter
  // equal to it and open the data routes.
  const SenderPolicy policy = make_sender_policy(8850, std::nullopt, "");
  EXPECT_TRUE(gate(policy, head("GET", "/state", {with_token("")}), false).refusal);
  EXPECT_TRUE(gate(policy, head("GET", "/state?brixel_token=", {}), false).refusal);
  // The page stays reachable, but an empty parameter must not count as the token shown, even
  // though it equals the policy's.
  const GateVerdict page = gate(policy, head("GET", "/?brixel_token=", {}), false);
  EXPECT_FALSE(page.refusal);
  EXPECT_FALSE(page.token_shown);
}

// Each parameter named exactly brixel_token goes, with or without a value, and the rest stays as
// sent. So /x?brixel_token=abc&a=1&brixel_token=def&b becomes /x?a=1&b, and a query left empty
// loses its '?' too. Longer names, the percent-encoded spelling and the empty parameter in
// a=1&&b=2 are kept.
TEST(RequestGate, TokenLeavesTheForwardedTarget) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/api/files/list", "/api/files/list"},
      {"/api/files/list?brixel_token=abc", "/api/files/list"},
      {"/api/files/get?file_path=lib/index.tsx&brixel_token=abc", "/api/files/get?file_path=lib/index.tsx"},
      {"/x?brixel_token=abc&a=1&brixel_token=def&b", "/x?a=1&b"},
      {"/x?brixel_token", "/x"},
      {"/x?", "/x"},
      {"/x?a=1&&b=2", "/x?a=1&&b=2"},
      {"/x?brixel_token_2=1&xbrixel_token=2", "/x?brixel_token_2=1&xbrixel_token=2"},
      {"/x?a=%62rixel_token", "/x?a=%62rixel_token"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(strip_token_param(in), want) << in;
}

TEST(SenderCheck, LoopbackNamesAndOwnOrigins) {
  // Built without a token, since sender_allowed is given the Host and the Origin and nothing else
  // of the request.
  const SenderPolicy policy = make_sender_policy(8850, std::nullopt);
  using O = std::optional<std::string_view>;
  struct Case {
    // nullopt stands for a header that was not sent, which passes; an empty string is a header
    // sent without a value, which is refused. The same goes for origin.
    O host;
    O origin;
    bool allowed;
  };
  // The port in Host is not compared, so localhost:1 passes on port 8850, whereas an Origin must
  // have the http scheme, a loopback name and port 8850. Names must match whole, and a second port
  // is refused. A null Origin passes here; the gate is what asks for the token on top.
  const Case cases[] = {
      {std::nullopt, std::nullopt, true},
      {"127.0.0.1:8850", std::nullopt, true},
      {"127.0.0.1", std::nullopt, true},
      {"localhost:1", std::nullopt, true},
      {"LocalHost:8850", std::nullopt, true},
      {"[::1]:8850", std::nullopt, true},
      {"[::1]", std::nullopt, true},
      {"evil.example", std::nullopt, false},
      {"127.0.0.1.evil.example", std::nullopt, false},
      {"localhost:80:80", std::nullopt, false},
      {"", std::nullopt, false},
      {"127.0.0.1:8850", "null", true},
      {"127.0.0.1:8850", "http://127.0.0.1:8850", true},
      {"127.0.0.1:8850", "http://localhost:8850", true},
      {"127.0.0.1:8850", "http://[::1]:8850", true},
      {"127.0.0.1:8850", "http://127.0.0.1:8851", false},
      {"127.0.0.1:8850", "https://127.0.0.1:8850", false},
      {"127.0.0.1:8850", "http://evil.example", false},
      {"127.0.0.1:8850", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sender_allowed(policy, c.host, c.origin), c.allowed)
        << c.host.value_or("(none)") << " / " << c.origin.value_or("(none)");
  }
}

TEST(SenderCheck, WorkspaceProxyOriginAndHost) {
  // The port stands in the path of this template, and an origin has no path, so only scheme and
  // host are left to compare.
  const SenderPolicy path_proxy = make_sender_policy(8850, "https://ws.example.test/proxy/{{port}}/");
  EXPECT_TRUE(sender_allowed(path_proxy, "ws.example.test", "https://ws.example.test"));
  // The proxy's origin also goes with a loopback Host, and the case of its name does not matter.
  EXPECT_TRUE(sender_allowed(path_proxy, "127.0.0.1:8850", "https://WS.example.test"));
  EXPECT_FALSE(sender_allowed(path_proxy, "127.0.0.1:8850", "https://other.example.test"));

  // Here the port is part of the host name, so 8851 is filled in and the allowed name begins with
  // 8851-ws.
  const SenderPolicy host_proxy = make_sender_policy(8851, "https://{{port}}-ws.example.test:8443");
  EXPECT_TRUE(sender_allowed(host_proxy, "8851-ws.example.test:8443", "https://8851-ws.example.test:8443"));
  // The same proxy with 8850 filled in is a different origin, so it is refused although the Host
  // passes.
  EXPECT_FALSE(sender_allowed(host_proxy, "127.0.0.1", "https://8850-ws.example.test:8443"));
}

// Behind the workspace proxy the host tab trades its ticket from the
// proxy's origin; an opaque origin still gets nothing.
TEST(RequestGate, TicketExchangeBehindTheWorkspaceProxy) {
  // The policy has a token but none of the heads shows it, so the outcome rests on Host and
  // Origin.
  const SenderPolicy policy = make_sender_policy(8850, "https://ws.example.test/proxy/{{port}}/", kToken);
  const std::string target = "/ticket/exchange?brixel_ticket=ab";
  EXPECT_FALSE(
      gate(policy, head("POST", target, {{"Host", "ws.example.test"}, {"Origin", "https://ws.example.test"}}), false)
          .refusal);
  // The Host is the proxy's in all three requests; the Origin alone makes the difference between
  // admitted and refused.
  EXPECT_TRUE(gate(policy, head("POST", target, {{"Host", "ws.example.test"}, {"Origin", "null"}}), false).refusal);
  EXPECT_TRUE(
      gate(policy, head("POST", target, {{"Host", "ws.example.test"}, {"Origin", "https://evil.example"}}), false)
          .refusal);
}

}  // namespace
}  // namespace brixel
