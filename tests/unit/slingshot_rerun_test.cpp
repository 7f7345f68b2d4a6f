/*
 * Checks three helpers that turn text into a result without a server or a build: the rewriting of
 * the RunFrame page, the reading of the rerun flags and the report of a failed build.
 */
#include <gtest/gtest.h>

#include "server/rebuild_route.h"
#include "server/slingshot.h"

namespace brixel {
namespace {

TEST(RunframeRewrite, Table) {
  // The two rewrites differ in reach: the address is changed once, while both standalone script
  // tags in the row below lose their leading slash. The address comes out with one space on each
  // side of "=", whatever stood there before.
  const std::pair<std::string, std::string> cases[] = {
      {R"(window.TSCIRCUIT_FILESERVER_API_BASE_URL = "http://127.0.0.1:3040/api";)",
       R"(window.TSCIRCUIT_FILESERVER_API_BASE_URL = "api";)"},
      // Only the first assignment changes.
      {R"(window.TSCIRCUIT_FILESERVER_API_BASE_URL="a"; window.TSCIRCUIT_FILESERVER_API_BASE_URL = "b";)",
       R"(window.TSCIRCUIT_FILESERVER_API_BASE_URL = "api"; window.TSCIRCUIT_FILESERVER_API_BASE_URL = "b";)"},
      // Single quotes and an empty value are left alone.
      {R"(window.TSCIRCUIT_FILESERVER_API_BASE_URL = 'x';)", R"(window.TSCIRCUIT_FILESERVER_API_BASE_URL = 'x';)"},
      {R"(window.TSCIRCUIT_FILESERVER_API_BASE_URL = "";)", R"(window.TSCIRCUIT_FILESERVER_API_BASE_URL = "";)"},
      // Any Unicode white space around "=", line breaks included.
      {"window.TSCIRCUIT_FILESERVER_API_BASE_URL\xC2\xA0=\n\t\"x\";",
       R"(window.TSCIRCUIT_FILESERVER_API_BASE_URL = "api";)"},
      // "$" in the page stays as it is.
      {R"(window.TSCIRCUIT_FILESERVER_API_BASE_URL = "$1\\0";)", R"(window.TSCIRCUIT_FILESERVER_API_BASE_URL = "api";)"},
      {R"(<script src="/standalone.min.js"></script><script src="/standalone.min.js">)",
       R"(<script src="standalone.min.js"></script><script src="standalone.min.js">)"},
      {R"(<script src="/extra-runframe-tabs.js">)", R"(<script src="/extra-runframe-tabs.js">)"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(rewrite_runframe_page(in), want) << in;
}

TEST(RerunFlags, ReadsKeyValuePairs) {
  struct Case {
    const char* target;
    bool clean, fast;
  };
  // A pair must match as a whole: `unclean=1` ends in the text `clean=1` and `clean=10` begins
  // with it, yet neither sets the flag. In the last row a second "?" ends the first pair, so clean
  // is set and the fast after it is not.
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
  // A raw wait status, with exit code 1 in the second byte; the bare 9 further down is death by
  // signal 9.
  ExitStatus exited{1 << 8};
  std::string out;
  // Each line ends in a carriage return and is followed by an empty line; neither may show in the
  // report.
  for (int i = 1; i <= 10; ++i) out += "out " + std::to_string(i) + "\r\n\n";
  const std::string report = build_failure_report(exited, out, "  \nerror: Unexpected <<\n    at lib/index.tsx:3:1");
  std::string want = "[rerun] tsci build failed (exit 1)\n";
  // Of the ten lines that are not blank the last eight remain, 3 to 10.
  for (int i = 3; i <= 10; ++i) want += "[rerun]   out " + std::to_string(i) + "\n";
  // The error stream does not use up the eight lines of the other. Its blank first line is
  // dropped, the indent of `at` is kept after the prefix, and the last line gets the line break it
  // lacked.
  want += "[rerun]   error: Unexpected <<\n[rerun]       at lib/index.tsx:3:1\n";
  EXPECT_EQ(report, want);

  ExitStatus killed{9};
  // With both streams empty only the headline is left.
  EXPECT_EQ(build_failure_report(killed, "", ""), "[rerun] tsci build failed (signal 9)\n");
}

}  // namespace
}  // namespace brixel
