// Latency and throughput of the preview server on loopback over keep-alive:
// GET /state, and a full evaluation round trip (client posts, page takes,
// page answers, client reads the job). Prints figures; asserts nothing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "common/http_client.h"
#include "server/server.h"

using namespace brixel;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

uint16_t free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

double us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void report(const char* what, std::vector<double> samples, double seconds) {
  std::sort(samples.begin(), samples.end());
  auto at = [&](double q) { return samples[static_cast<size_t>(q * (samples.size() - 1))]; };
  std::printf("%-28s %7zu runs  %9.0f /s  median %8.1f us  p99 %8.1f us\n", what, samples.size(),
              samples.size() / seconds, at(0.5), at(0.99));
}

template <class F>
void measure(const char* what, int runs, F&& once) {
  for (int i = 0; i < 200; ++i) once();  // warm the connection and caches
  std::vector<double> samples;
  samples.reserve(runs);
  const auto start = Clock::now();
  for (int i = 0; i < runs; ++i) {
    const auto t = Clock::now();
    once();
    samples.push_back(us(Clock::now() - t));
  }
  report(what, std::move(samples), std::chrono::duration<double>(Clock::now() - start).count());
}

void must(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "bench: %s failed\n", what);
    std::exit(1);
  }
}

}  // namespace

int main() {
  const auto dir = std::filesystem::temp_directory_path() / "brixel-bench-board";
  std::filesystem::create_directories(dir);
  const uint16_t port = free_port();
  auto state = build_server_state(ServerConfig{dir, port, free_port(), {}});
  std::thread([state] { (void)run_server(state); }).detach();
  const std::string base = server_address(port);
  for (int i = 0; i < 100 && !http_get(base + "/health", 1s).ok(); ++i) std::this_thread::sleep_for(20ms);

  std::printf("preview server on 127.0.0.1:%u, one keep-alive connection per client thread\n", port);
  measure("GET /state", 5000, [&] { must(http_get(base + "/state", 2s).ok(), "GET /state"); });

  measure("eval round trip (4 requests)", 2000, [&] {
    auto posted = http_post_json(base + "/eval", {{"code", "return 1"}}, 2s);
    must(posted.ok(), "POST /eval");
    const std::string id = nlohmann::json::parse(posted->body)["id"];
    auto job = http_get(base + "/eval/pending", 2s);
    must(job.ok() && job->status == 200, "GET /eval/pending");
    must(http_post_json(base + "/eval/" + id + "/result", {{"result", 2}}, 2s).ok(), "POST result");
    auto done = http_get(base + "/eval/" + id, 2s);
    must(done.ok() && done->body.find("\"done\":true") != std::string::npos, "GET /eval/<id>");
  });

  // Throughput with several clients at once.
  constexpr int kThreads = 8;
  constexpr int kEach = 2000;
  std::atomic<int> failures{0};
  const auto start = Clock::now();
  std::vector<std::thread> clients;
  for (int t = 0; t < kThreads; ++t) {
    clients.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        if (!http_get(base + "/state", 2s).ok()) ++failures;
      }
    });
  }
  for (auto& c : clients) c.join();
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%-28s %7d runs  %9.0f /s  (%d clients, %d failures)\n", "GET /state, parallel",
              kThreads * kEach, kThreads * kEach / secs, kThreads, failures.load());
  std::fflush(stdout);
  _exit(0);
}
