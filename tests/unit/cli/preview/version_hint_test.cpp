/*
 * Runs the check for an outdated @tscircuit/cli against a small registry on loopback and a
 * temporary project folder. run_check points npm_config_registry at that registry, calls
 * check_cli_version and returns what it wrote to standard error. The environment variable is
 * shared by the whole process, so it is set before the check and removed afterwards.
 */
#include "cli/preview/version_hint.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "loopback_server.h"

namespace brixel {
namespace {

namespace fs = std::filesystem;

// A registry on loopback answering the latest-version document with `body`.
class Registry {
 public:
  // server_ is the last member, so it is built after body_ and hits and destroyed before them; its
  // handler reaches both through `this`.
  explicit Registry(std::string body)
      : body_(std::move(body)), server_({{"/@tscircuit/cli/latest", [this](const Request&, Reply& reply) {
                                            ++hits;
                                            send_body(reply, 200, body_, "application/json");
                                          }}}) {}
  std::string base() const { return server_.url("/"); }
  // Atomic because the handler may run on a server thread while the test reads the count.
  std::atomic<int> hits{0};

 private:
  std::string body_;
  LoopbackServer server_;
};

// With no text given, the package folder exists but has no package.json. The process id and a
// random number keep runs and calls apart.
fs::path project_with_cli(const std::optional<std::string>& package_json) {
  fs::path dir = fs::temp_directory_path() / ("brixel-vh-" + std::to_string(getpid()) + "-" + std::to_string(rand()));
  fs::create_directories(dir / "node_modules/@tscircuit/cli");
  if (package_json) std::ofstream(dir / "node_modules/@tscircuit/cli/package.json") << *package_json;
  return dir;
}

// Passing hits tells whether the registry was asked, which an empty result alone does not show.
std::string run_check(const std::string& registry_body, const std::optional<std::string>& package_json,
                      int* hits = nullptr) {
  Registry registry(registry_body);
  setenv("npm_config_registry", registry.base().c_str(), 1);
  fs::path dir = project_with_cli(package_json);
  ::testing::internal::CaptureStderr();
  check_cli_version(dir.string());
  std::string err = ::testing::internal::GetCapturedStderr();
  unsetenv("npm_config_registry");
  fs::remove_all(dir);
  if (hits) *hits = registry.hits;
  return err;
}

TEST(VersionHint, DifferentTextsGiveOneLineEitherWay) {
  EXPECT_EQ(run_check(R"({"version":"0.1.101"})", R"({"version":"0.1.100"})"),
            "HINT: @tscircuit/cli is out of date (installed 0.1.100, latest 0.1.101). Run `brixel "
            "upgrade` to refresh.\n");
  // The versions are compared for being different, not for which is newer: an installed 0.1.101
  // against a latest 0.1.100 gives the same hint.
  EXPECT_EQ(run_check(R"({"version":"0.1.100"})", R"({"version":"0.1.101"})"),
            "HINT: @tscircuit/cli is out of date (installed 0.1.101, latest 0.1.100). Run `brixel "
            "upgrade` to refresh.\n");
  // A version with control characters in it is shown, not acted on.
  EXPECT_EQ(run_check(R"({"version":"0.1.100"})", R"({"version":"0.1\u001b]0;x\u0007"})"),
            "HINT: @tscircuit/cli is out of date (installed 0.1\\x1B]0;x\\x07, latest 0.1.100). Run `brixel "
            "upgrade` to refresh.\n");
}

TEST(VersionHint, SilentWhenItCannotTell) {
  struct Case {
    const char* registry;
    std::optional<std::string> installed;
  };
  // Each row after the first, where both versions are equal, takes away one side: a reply that is
  // not JSON or has no text version, or an installed version that is absent or unreadable.
  const Case cases[] = {
      {R"({"version":"1.0.0"})", R"({"version":"1.0.0"})"},
      {"not json", R"({"version":"1.0.0"})"},
      {R"({"version":2})", R"({"version":"1.0.0"})"},
      {R"(["1.0.1"])", R"({"version":"1.0.0"})"},
      {R"({"version":"1.0.1"})", R"({"name":"@tscircuit/cli"})"},
      {R"({"version":"1.0.1"})", "{broken"},
      {R"({"version":"1.0.1"})", std::nullopt},
  };
  for (const auto& c : cases) {
    int hits = 0;
    EXPECT_EQ(run_check(c.registry, c.installed, &hits), "") << c.registry;
    EXPECT_EQ(hits, 1) << "the registry is asked even when nothing is installed";
  }
}

TEST(VersionHint, RegistryBaseFromNpmConvention) {
  // Cleared first, since the variable may be set in the environment the tests run in.
  unsetenv("npm_config_registry");
  EXPECT_EQ(cli_latest_url(), "https://registry.npmjs.org/@tscircuit/cli/latest");
  // The folder in the base is kept, and its closing slash is not doubled when the package name is
  // added.
  setenv("npm_config_registry", "http://127.0.0.1:9/npm/", 1);
  EXPECT_EQ(cli_latest_url(), "http://127.0.0.1:9/npm/@tscircuit/cli/latest");
  unsetenv("npm_config_registry");
}

}  // namespace
}  // namespace brixel
