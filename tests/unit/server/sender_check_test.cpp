#include <gtest/gtest.h>

#include "server/sender_check.h"

namespace brixel {
namespace {

RequestHead head(std::string method, std::string target, std::vector<HttpHeader> headers) {
  return RequestHead{std::move(method), std::move(target), std::move(headers)};
}

// The head-stage gate: what it refuses, from the head alone.
TEST(RequestGate, AdmitsOrRefusesFromTheHead) {
  const SenderPolicy policy = make_sender_policy(8850, std::nullopt);
  struct Case {
    RequestHead head;
    bool admitted;
  };
  const Case cases[] = {
      {head("GET", "/state", {}), true},
      {head("GET", "/state", {{"Host", "127.0.0.1:8850"}}), true},
      {head("POST", "/eval", {{"host", "localhost"}, {"origin", "null"}}), true},
      {head("GET", "/state", {{"HOST", "evil.example"}}), false},
      {head("OPTIONS", "/nowhere", {{"Origin", "https://evil.example"}}), false},
      {head("POST", "/shutdown", {{"Host", "127.0.0.1"}, {"Origin", "http://127.0.0.1:8851"}}),
       false},
      // Values are taken as sent: no percent-decoding.
      {head("GET", "/state", {{"Host", "%6cocalhost"}}), false},
      // The first of a repeated header decides (the frame refuses two Hosts earlier).
      {head("GET", "/state", {{"Origin", "null"}, {"Origin", "https://evil.example"}}), true},
  };
  for (const auto& c : cases) {
    auto refusal = admit_request(policy, c.head);
    EXPECT_EQ(!refusal, c.admitted) << c.head.method << " " << c.head.target;
    if (refusal) {
      EXPECT_EQ(refusal->status, 403);
      EXPECT_EQ(refusal->text, "Forbidden");
    }
  }
}

}  // namespace
}  // namespace brixel
