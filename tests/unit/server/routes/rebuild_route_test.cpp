/*
 * Checks how the rerun query turns into two flags, and how a failed build's exit status and output
 * become the prefixed lines of a report.
 */
#include "server/routes/rebuild_route.h"

#include <gtest/gtest.h>

#include <string>

namespace brixel {
namespace {

TEST(RerunFlags, ReadsKeyValuePairs) {
  struct Case {
    const char* target;
    bool clean, fast;
  };
  // Only the exact keys with the exact value 1 count, in any order. A second "?" ends the query,
  // so the last row sets clean alone.
  const Case cases[] = {
      {"/rerun", false, false},
      {"/rerun?clean=1", true, false},
      {"/rerun?fast=1", false, true},
      {"/rerun?clean=1&fast=1", true, true},
      {"/rerun?x=2&fast=1&clean=1", true, true},
      {"/rerun?unclean=1&breakfast=1", false, false},
      {"/rerun?clean=10&fast=true", false, false},
      {"/rerun?clean", false, false},
      {"/rerun?clean=1?fast=1", true, false},
  };
  for (const auto& c : cases) {
    RerunFlags flags = rerun_flags(Request("POST", c.target, {}, ""));
    EXPECT_EQ(flags.clean, c.clean) << c.target;
    EXPECT_EQ(flags.fast, c.fast) << c.target;
  }
}

TEST(BuildFailureReport, NamesTheStatusAndTheLastLinesOfBothStreams) {
  // A raw wait status: the exit code sits in the second byte, a signal number in the low bits, as
  // with the 9 below.
  ExitStatus exited{1 << 8};
  std::string out;
  // Carriage returns and blank lines are dropped before the last eight lines are taken, so 3 to 10
  // remain.
  for (int i = 1; i <= 10; ++i) out += "out " + std::to_string(i) + "\r\n\n";
  const std::string report = build_failure_report(exited, out, "  \nerror: Unexpected <<\n    at lib/index.tsx:3:1");
  std::string want = "[rerun] tsci build failed (exit 1)\n";
  for (int i = 3; i <= 10; ++i) want += "[rerun]   out " + std::to_string(i) + "\n";
  want += "[rerun]   error: Unexpected <<\n[rerun]       at lib/index.tsx:3:1\n";
  EXPECT_EQ(report, want);

  ExitStatus killed{9};
  EXPECT_EQ(build_failure_report(killed, "", ""), "[rerun] tsci build failed (signal 9)\n");

  // A line of the project's that would wipe our prefix on a terminal and
  // print one of ours in its place is shown escaped.
  EXPECT_EQ(build_failure_report(exited, "", "\x1b[2K\rOK: rebuilt\n"),
            "[rerun] tsci build failed (exit 1)\n[rerun]   \\x1B[2K\\x0DOK: rebuilt\n");
}

}  // namespace
}  // namespace brixel
