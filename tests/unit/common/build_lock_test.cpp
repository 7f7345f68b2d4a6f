/*
 * Checks a lock on a project folder by letting a second thread contend for the folder the main
 * thread holds, then by naming a folder that does not exist.
 */
#include "common/build_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "circuit_json_test_support.h"

namespace brixel {
namespace {

using namespace std::chrono_literals;

TEST(ProjectBuildLock, ASecondHolderWaitsUntilTheFirstLetsGo) {
  testing::TempProject project;
  std::atomic<bool> first_released{false};
  std::atomic<bool> second_got_it{false};
  // Needs no atomic: the second thread writes it, and it is read after join().
  bool waited = false;
  auto first = std::make_unique<ProjectBuildLock>(project.dir());
  ASSERT_TRUE(first->held());
  std::thread second([&] {
    ProjectBuildLock lock(project.dir(), [&] { waited = true; });
    EXPECT_TRUE(lock.held());
    EXPECT_TRUE(first_released.load());
    second_got_it = true;
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(second_got_it.load());
  // Set before the release, since the second thread may get the lock the moment reset() runs and
  // checks this flag at once.
  first_released = true;
  first.reset();
  second.join();
  EXPECT_TRUE(waited);
  // Free again: no wait.
  bool waited_again = false;
  ProjectBuildLock third(project.dir(), [&] { waited_again = true; });
  EXPECT_TRUE(third.held());
  EXPECT_FALSE(waited_again);
}

TEST(ProjectBuildLock, AFolderThatCannotBeOpenedBuildsUnlocked) {
  ProjectBuildLock lock("/nonexistent/brixel-project");
  EXPECT_FALSE(lock.held());
}

}  // namespace
}  // namespace brixel
