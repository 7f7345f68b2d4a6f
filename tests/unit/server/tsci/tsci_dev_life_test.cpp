/*
 * Checks how the recorded life of a tsci dev child moves from phase to phase, first on plain
 * values and then with real shell children. Storing a child in a fresh server state puts its life
 * at kRunning. From there the child's own end leads to kExited and a stop leads to kStopping, and
 * whichever comes first is kept. The end is recorded while the test sleeps, so the tests poll for
 * it or wait a moment before they look.
 */
#include "server/tsci/tsci_dev_life.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "common/process.h"
#include "server/server.h"

namespace brixel {
namespace {

using namespace std::chrono_literals;
using Phase = TsciDevLife::Phase;

TEST(TsciDevLife, HowItStandsInWords) {
  struct Case {
    TsciDevLife life;
    const char* text;
    bool down;
  };
  // ExitStatus holds a raw wait status: the exit code sits in the second byte, so 2 << 8 is exit
  // code 2, and a bare SIGKILL is death by signal 9. A life that was never started does not count
  // as down.
  const Case cases[] = {
      {{Phase::kNone, -1, std::nullopt}, "has not been started", false},
      {{Phase::kRunning, 7, std::nullopt}, "is running", false},
      {{Phase::kStopping, 7, std::nullopt}, "is being stopped", true},
      {{Phase::kExited, 7, ExitStatus{2 << 8}}, "exited (exit status: 2)", true},
      {{Phase::kExited, 7, ExitStatus{SIGKILL}}, "exited (signal: 9 (SIGKILL))", true},
      {{Phase::kExited, 7, std::nullopt}, "has exited", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tsci_dev_life_text(c.life), c.text);
    EXPECT_EQ(tsci_dev_down(c.life), c.down) << c.text;
  }
  EXPECT_EQ(tsci_dev_end_line({Phase::kExited, 7, ExitStatus{1 << 8}}, 3040),
            "brixel: tsci dev exited (exit status: 1); nothing more goes to port 3040: RunFrame and rerun are off "
            "until the next `brixel start`\n");
}

TEST(TsciDevLife, AnEndIsRecordedOnlyForTheRunningChild) {
  // [phase before, pid watched, recorded, phase after]
  const std::tuple<Phase, pid_t, bool, Phase> cases[] = {
      {Phase::kRunning, 7, true, Phase::kExited},     {Phase::kRunning, 8, false, Phase::kRunning},
      {Phase::kStopping, 7, false, Phase::kStopping}, {Phase::kExited, 7, false, Phase::kExited},
      {Phase::kNone, 7, false, Phase::kNone},
  };
  for (const auto& [before, pid, recorded, after] : cases) {
    // The life is that of PID 7 in each row, so the row watching 8 is the end of some other child
    // and must change nothing.
    TsciDevLife life{before, 7, std::nullopt};
    EXPECT_EQ(record_tsci_dev_end(life, pid, ExitStatus{0}), recorded);
    EXPECT_EQ(life.phase, after);
    EXPECT_EQ(life.status.has_value(), recorded);
  }
}

std::shared_ptr<ServerState> fresh_state() { return build_server_state(ServerConfig{"/nowhere", 8850, 3040, {}}); }

Child spawn_sh(const char* script) {
  SpawnOptions o;
  o.argv = {"sh", "-c", script};
  o.new_session = true;
  auto child = spawn_process(o);
  EXPECT_TRUE(child.ok());
  // A failed spawn is noted with EXPECT, since ASSERT cannot be used in a function that returns a
  // value; the caller then gets an empty Child.
  return child.ok() ? *child : Child{};
}

// The life once it leaves `phase`, or as it is after five seconds.
TsciDevLife life_after(ServerState& state, Phase phase) {
  for (int i = 0; i < 500 && tsci_dev_life(state).phase == phase; ++i) std::this_thread::sleep_for(10ms);
  return tsci_dev_life(state);
}

TEST(TsciDevLife, TheWatcherLearnsOfTheEndAndTheStopStillReapsIt) {
  auto state = fresh_state();
  const Child child = spawn_sh("exit 4");
  store_tsci_dev_child(*state, child);
  const TsciDevLife life = life_after(*state, Phase::kRunning);
  EXPECT_EQ(life.phase, Phase::kExited);
  EXPECT_EQ(life.pid, child.pid);
  ASSERT_TRUE(life.status);
  EXPECT_EQ(life.status->code(), 4);
  // Left unreaped, so its PID and group number are nobody else's yet.
  EXPECT_EQ(kill(child.pid, 0), 0);
  stop_tsci_dev_child(*state);
  // With WNOHANG, 0 would mean a child still running and its PID a zombie collected only here. -1
  // with ECHILD shows that the stop had reaped it.
  EXPECT_EQ(waitpid(child.pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  EXPECT_EQ(tsci_dev_life(*state).phase, Phase::kExited) << "how it ended is kept";
}

TEST(TsciDevLife, AStoppedChildIsNotReportedAsEndedOnItsOwn) {
  auto state = fresh_state();
  const Child child = spawn_sh("sleep 30");
  store_tsci_dev_child(*state, child);
  EXPECT_EQ(tsci_dev_life(*state).phase, Phase::kRunning);
  stop_tsci_dev_child(*state);
  EXPECT_EQ(waitpid(child.pid, nullptr, WNOHANG), -1);
  // Gives a late record of the end time to arrive: if the stop were taken for an end of its own,
  // the phase would now be kExited.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(tsci_dev_life(*state).phase, Phase::kStopping);
}

}  // namespace
}  // namespace brixel
