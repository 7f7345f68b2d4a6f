/*
 * Checks the text helpers for command output: joining JSON strings, quoting for a shell, and
 * wording errors from an errno value.
 */
#include "cli/output/command_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <nlohmann/json.hpp>

namespace brixel {
namespace {

// Non-string items vanish without leaving a separator, and nested strings are not collected, so c
// is dropped with its array.
TEST(Joins, KeepOnlyStringsInOrder) {
  auto mixed = nlohmann::json::parse(R"(["a", 1, null, "b", {"x":1}, ["c"]])");
  EXPECT_EQ(join_with_bullets(mixed), "a \xE2\x80\xA2 b");
  EXPECT_EQ(join_with_commas(mixed), "a, b");
  EXPECT_EQ(join_with_bullets(nlohmann::json::array()), "");
  EXPECT_EQ(join_with_commas(nlohmann::json::parse("[1,2,true]")), "");
}

// Single quotes keep $HOME and backslashes literal. A quote inside the text closes the string,
// adds an escaped quote and reopens it. Empty input still gives a pair of quotes, so it remains an
// argument.
TEST(ShellQuote, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"it's", "'it'\\''s'"},
      {"", "''"},
      {"a b $HOME \\n", "'a b $HOME \\n'"},
      {"''", "''\\'''\\'''"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(shell_quote(in), want) << in;
  EXPECT_EQ(shell_quote("it's").size(), 9u);
}

TEST(ErrorConstructors, Messages) {
  EXPECT_EQ(bun_spawn_error(2).message, "failed to spawn bun: No such file or directory (os error 2)");
  EXPECT_EQ(child_wait_error(10).message, "wait failed: No child processes (os error 10)");
  EXPECT_EQ(project_dir_error("/x/\xff"
                              "y",
                              2)
                .message,
            "project dir /x/\xEF\xBF\xBDy does not exist: No such file or directory (os error 2)");
  // The system's reason is already part of the message, so it is not repeated as a cause.
  EXPECT_TRUE(project_dir_error("p", 2).causes.empty());
  // Only what is not there "does not exist": a folder closed to us is there.
  EXPECT_EQ(project_dir_error("/a/b", ENOTDIR).message,
            "project dir /a/b does not exist: Not a directory (os error 20)");
  EXPECT_EQ(project_dir_error("/locked/b", EACCES).message,
            "project dir /locked/b cannot be opened: Permission denied (os error 13)");
}

}  // namespace
}  // namespace brixel
