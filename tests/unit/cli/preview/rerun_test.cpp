#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "cli/preview/rerun.h"
#include "common/process.h"
#include "loopback_listener.h"

namespace brixel {
namespace {

using testing::Listener;

TEST(Rerun, TrustsOnlyALockOfOursNamingTheProcessThatHoldsThePort) {
  Listener server;
  const uint16_t port = server.port;
  const std::string path = "/tmp/brixel-" + std::to_string(port) + ".pid";
  auto write = [&](const std::string& text) { std::ofstream(path, std::ios::trunc) << text; };
  std::remove(path.c_str());
  EXPECT_EQ(server_owner(port), ServerOwner::kNoLock);

  // A live process of ours that does not hold the port: a reused PID.
  SpawnOptions o;
  o.argv = {"sleep", "30"};
  auto other = spawn_process(o);
  ASSERT_TRUE(other.ok());
  using enum ServerOwner;
  const std::pair<std::string, ServerOwner> cases[] = {
      {std::to_string(getpid()), kThisUser},
      {" " + std::to_string(getpid()) + "\n", kThisUser},
      {std::to_string(other->pid), kOther},
      {"abc", kOther},
      {"0", kOther},
      {"-1", kOther},
      {"999999999", kOther},  // no such process
      {"", kOther},           // a lock, however empty, is there
  };
  for (const auto& [text, want] : cases) {
    write(text);
    EXPECT_EQ(server_owner(port), want) << text;
  }
  kill(other->pid, SIGKILL);
  (void)wait_child(other->pid);
  if (geteuid() != 0) {
    write("1");  // init runs as root
    EXPECT_EQ(server_owner(port), ServerOwner::kOther);
  }
  // Planted files are refused without being read through or waited on.
  std::remove(path.c_str());
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
  EXPECT_EQ(server_owner(port), ServerOwner::kOther);
  std::remove(path.c_str());
  const std::string target = path + ".target";
  std::ofstream(target) << getpid();
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  EXPECT_EQ(server_owner(port), ServerOwner::kOther);
  std::remove(path.c_str());
  std::remove(target.c_str());
}

}  // namespace
}  // namespace brixel
