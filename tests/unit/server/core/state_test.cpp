/*
 * Covers the state the server keeps and what it reports of it: project names read from a folder,
 * the console ring, the eval queue and the /state reply. The queue tests work on the struct
 * directly and pass the time in, so nothing has to sleep. The report test calls routes and also
 * reaches into their state, which lets it compare the values kept with the bytes sent.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "direct_routes.h"
#include "server/core/state.h"
#include "server/routes/control_routes.h"
#include "temp_folder.h"
#include "version.h"

namespace brixel {
namespace {

namespace fs = std::filesystem;

// The static base is shared by all calls and lives until the process ends. The folder is emptied
// first, so a name used twice starts without old files. Callers choose the name with care, because
// project_name can fall back to it.
fs::path fresh_dir(const std::string& name) {
  static const testing::TempFolder base{"brixel-names"};
  fs::path dir = base.dir() / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// The stream is a temporary, so the text is flushed and the file closed when the statement ends,
// and it can be read right away. The parent folder must exist.
void write_text(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

TEST(ProjectNames, PackageConfigAndFolderRules) {
  struct Case {
    const char* dir;
    const char* package;  // nullptr: no package.json
    const char* config;   // nullptr: no tscircuit.config.json
    const char* name;
    const char* display;
  };
  // The name comes from package.json, or from the folder when that gives none. The display name is
  // the config's displayName, trimmed, if it is a string that isn't blank; otherwise it is the
  // name with dashes as spaces, so a-b gives "a b". A package name with nothing usable left, such
  // as "board." or "@@@", takes the folder for the name but leaves the display name empty.
  const Case cases[] = {
      {"n1", R"({"name":"board.power-stage"})", nullptr, "power-stage", "power stage"},
      {"n2", R"({"name":"@velk/led-strip"})", nullptr, "velk/led-strip", "velk/led strip"},
      {"n3", R"({"name":"x"})", R"({"displayName":"  Fancy Board \n"})", "x", "Fancy Board"},
      {"n4", R"({"name":"a-b"})", R"({"displayName":"   "})", "a-b", "a b"},
      {"my-board", R"({"name":"board."})", nullptr, "my-board", ""},
      {"my-board2", R"({"name":"@@@"})", nullptr, "my-board2", ""},
      {"my-board3", nullptr, nullptr, "my-board3", "my board3"},
      {"my-board4", "not json", R"({"displayName":7})", "my-board4", "my board4"},
      {"my-board5", R"({"name":3})", nullptr, "my-board5", "my board5"},
  };
  for (const auto& c : cases) {
    fs::path dir = fresh_dir(c.dir);
    if (c.package) write_text(dir / "package.json", c.package);
    if (c.config) write_text(dir / "tscircuit.config.json", c.config);
    EXPECT_EQ(project_name(dir), c.name) << c.dir;
    EXPECT_EQ(project_display_name(dir), c.display) << c.dir;
  }
  // The root has no last component to take a name from, so both functions give a fixed text.
  EXPECT_EQ(project_name("/"), "brixel project");
  EXPECT_EQ(project_display_name(fs::path("/")), "brixel project");
}

TEST(ConsoleRingTest, KeepsTheNewest2000InOrder) {
  ConsoleRing ring;
  // Five more than the ring holds: entries 0 to 4 drop out, so the oldest left is 5 and the newest
  // is 2004.
  for (uint64_t i = 0; i < 2005; ++i) ring.push(ConsoleEntry{i, 0, "log", std::to_string(i)});
  ASSERT_EQ(ring.size(), 2000u);
  EXPECT_EQ(ring.at(0).seq, 5u);
  EXPECT_EQ(ring.newest().seq, 2004u);
  // Steps of exactly one show that at() counts from the oldest entry with no gap or repeat.
  for (size_t i = 1; i < ring.size(); ++i) EXPECT_EQ(ring.at(i).seq, ring.at(i - 1).seq + 1);
}

TEST(EvalQueue, KeepsOnlyTheNewestFinishedJobs) {
  EvalQueue queue;
  const size_t extra = 5;
  // Makes kFinishedKept + 7 jobs. The loop below answers numbers kFinishedKept + 4 down to 1,
  // since i is lowered before the body uses it.
  for (size_t i = 0; i < EvalQueue::kFinishedKept + extra + 2; ++i)
    queue.jobs.push_back(EvalJob{"eval_" + std::to_string(i), "return 1", std::nullopt, false, false});
  // Results arrive newest job first, except that job 0 answers last; the
  // last two jobs stay unanswered.
  for (size_t i = EvalQueue::kFinishedKept + extra; i-- > 1;)
    queue.complete(*queue.find("eval_" + std::to_string(i)), i);
  // This last result pushes out job kFinishedKept. Dropping goes by when results came, not by
  // place in the queue, or job 0 would have been the first to go.
  queue.complete(*queue.find("eval_0"), 0);
  EXPECT_EQ(queue.finished, EvalQueue::kFinishedKept);
  // The two unanswered jobs come on top, because the bound counts finished jobs only.
  EXPECT_EQ(queue.jobs.size(), EvalQueue::kFinishedKept + 2);
  // The results that came first went: those of the highest job numbers.
  for (size_t i = EvalQueue::kFinishedKept; i < EvalQueue::kFinishedKept + extra; ++i)
    EXPECT_EQ(queue.find("eval_" + std::to_string(i)), nullptr) << i;
  ASSERT_NE(queue.find("eval_0"), nullptr);
  EXPECT_EQ(*queue.find("eval_1")->result, 1);
  EXPECT_FALSE(queue.find("eval_" + std::to_string(EvalQueue::kFinishedKept + extra + 1))->done);

  // A second result for a kept job neither counts twice nor drops another.
  queue.complete(*queue.find("eval_3"), "again");
  EXPECT_EQ(queue.finished, EvalQueue::kFinishedKept);
  EXPECT_EQ(queue.jobs.size(), EvalQueue::kFinishedKept + 2);

  // Removing a finished job lowers the count, while removing the unanswered one below leaves it. A
  // count that drifted would make later results drop too many jobs or too few.
  queue.remove(*queue.find("eval_3"));
  EXPECT_EQ(queue.find("eval_3"), nullptr);
  EXPECT_EQ(queue.finished, EvalQueue::kFinishedKept - 1);
  queue.remove(*queue.find("eval_" + std::to_string(EvalQueue::kFinishedKept + extra)));
  EXPECT_EQ(queue.finished, EvalQueue::kFinishedKept - 1);
}

TEST(EvalQueue, JobsWhoseCallerGaveUpAreNotWaitingAndLeaveLater) {
  using namespace std::chrono_literals;
  // One fixed time for the whole test, so deadlines that fall exactly on a limit can be tested.
  const auto now = EvalQueue::Clock::now();
  EvalQueue queue;
  auto add = [&](const char* id, std::optional<EvalQueue::Clock::time_point> deadline, bool dispatched = false) {
    queue.jobs.push_back(EvalJob{id, "return 1", std::nullopt, false, dispatched, 0, deadline});
  };
  add("no_deadline", std::nullopt);
  add("waits", now + 1s);
  // A deadline equal to now has already passed: a waiting job needs a later one.
  add("ends_now", now);
  add("gave_up", now - 5s);
  // Exactly kAbandonedKept past its deadline, which is enough to be dropped; gave_up, five seconds
  // past, is kept for now.
  add("gone", now - EvalQueue::kAbandonedKept);
  // Its deadline is still ahead, but a dispatched job no longer counts as waiting.
  add("taken", now + 1s, true);
  // Gives the job a result, so that dropping it must also bring finished back from 1 to 0.
  queue.complete(*queue.find("gone"), 1);
  std::vector<std::string> waiting;
  for (const EvalJob& job : queue.jobs)
    if (EvalQueue::waiting(job, now)) waiting.push_back(job.id);
  EXPECT_EQ(waiting, (std::vector<std::string>{"no_deadline", "waits"}));
  EXPECT_EQ(queue.waiting_count(now), 2u);

  queue.drop_abandoned(now);
  EXPECT_EQ(queue.find("gone"), nullptr);
  EXPECT_EQ(queue.finished, 0u);
  EXPECT_EQ(queue.jobs.size(), 5u);
  // At this time even the deadlines of now + 1s are exactly kAbandonedKept past, so waits and
  // taken leave along with ends_now and gave_up. A job without a deadline has no such limit.
  queue.drop_abandoned(now + EvalQueue::kAbandonedKept + 1s);
  ASSERT_EQ(queue.jobs.size(), 1u);
  EXPECT_EQ(queue.jobs[0].id, "no_deadline");
}

TEST(ServerStateReport, FreshValuesAndReload) {
  fs::path dir = fresh_dir("fresh-board");
  testing::DirectRoutes routes(ServerConfig{dir, 8851, 3041, 2048});
  // The reply's own bytes: the whole object as one dump would write it.
  EXPECT_EQ(routes.call("GET", "/state").body,
            nlohmann::json({{"component_visibility", nlohmann::json::object()},
                            {"components", nlohmann::json::array()},
                            {"glb_mtime_ms", 0},
                            {"port", 8851},
                            {"project_dir", dir.string()},
                            {"project_display_name", "fresh board"},
                            {"project_name", "fresh-board"},
                            {"running", true},
                            {"toolbar_flags", {{"axes", false}, {"ground", true}, {"wireframe", false}}},
                            {"tsci_port", 3041},
                            {"version", kVersion}})
                .dump());
  EXPECT_EQ(routes.call("GET", "/api/walkthrough").body, R"({"active":false})");

  // A reload with no built model is not an error: the time simply stays 0.
  EXPECT_EQ(routes.call("POST", "/reload").status, 204);
  EXPECT_EQ(nlohmann::json::parse(routes.call("GET", "/state").body)["glb_mtime_ms"], 0);
  fs::create_directories(dir / "dist/lib/index");
  write_text(dir / "dist/lib/index/3d.glb", "glTF");
  // An hour back, so that reporting the time of the write or of the reload would not match.
  const auto when = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(dir / "dist/lib/index/3d.glb", when);
  routes.call("POST", "/reload");
  // The file clock may count from another epoch than the system clock, so the time is converted
  // before it is cut to whole milliseconds.
  const auto want =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::file_clock::to_sys(when).time_since_epoch())
          .count();
  EXPECT_EQ(nlohmann::json::parse(routes.call("GET", "/state").body)["glb_mtime_ms"], want);

  // Kept values with text that needs escaping come out as a dump of them.
  routes.state->component_visibility.value = {{"U1 \"a\"", false}, {"é", true}};
  routes.state->components.value = nlohmann::json::array({{{"name", "R1\n"}}});
  auto report = nlohmann::json::parse(routes.call("GET", "/state").body);
  // Parsing and dumping again gives the same bytes only if the reply has the key order, spacing
  // and escapes of a dump.
  EXPECT_EQ(routes.call("GET", "/state").body, report.dump());
  EXPECT_EQ(report["component_visibility"], routes.state->component_visibility.value);
  EXPECT_EQ(report["components"], routes.state->components.value);
}

}  // namespace
}  // namespace brixel
