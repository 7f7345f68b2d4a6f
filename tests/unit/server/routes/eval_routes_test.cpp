/*
 * Checks that job ids are cut out of eval paths correctly and that queued jobs get distinct ids,
 * the latter by posting to /eval through DirectRoutes.
 */
#include "server/routes/eval_routes.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "direct_routes.h"

namespace brixel {
namespace {

TEST(EvalIds, StripEveryRepetition) {
  EXPECT_EQ(strip_eval_prefix("/eval//eval/x"), "x");
  EXPECT_EQ(strip_eval_prefix("/eval/eval/x"), "eval/x");
  EXPECT_EQ(strip_eval_prefix("/eval/x/eval/"), "x/eval/");
  EXPECT_EQ(strip_eval_prefix("/eval/"), "");
  EXPECT_EQ(strip_result_suffix("abc/result/result"), "abc");
  EXPECT_EQ(strip_result_suffix("result"), "result");
}

// All 200 requests must go through the same DirectRoutes, since ids are compared only among jobs
// queued on one server state.
TEST(EvalQueue, IdsNeverRepeatWithinOneMillisecond) {
  testing::DirectRoutes d;
  std::set<std::string> ids;
  for (int i = 0; i < 200; ++i) {
    auto body = nlohmann::json::parse(d.call("POST", "/eval", R"({"code":"x"})").body);
    std::string id = body["id"];
    ASSERT_EQ(id.rfind("eval_", 0), 0u);
    ASSERT_EQ(id.find_first_not_of("0123456789", 5), std::string::npos) << id;
    EXPECT_TRUE(ids.insert(id).second) << id;
  }
}

}  // namespace
}  // namespace brixel
