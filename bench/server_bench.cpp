// The preview server on loopback, run as its own process (the test server
// over a copy of the fixture board), with nginx beside it as the reference
// where it is installed. Over keep-alive connections:
//   - GET /state at 1, 8 and 64 connections (nginx serves a file of the same
//     size);
//   - GET /circuit.json at 1, 8 and 64 connections (nginx serves the same file);
//   - GET /glb of a cached re-baked model at 1 and 8 connections (nginx serves
//     the same file);
// then a full evaluation round trip through the program's own HTTP client,
// the resident size after 1,000 and after 100,000 requests, and the resident
// size while 8 connections without the token send 60 MiB bodies to the page
// and while 600 connections without the token are held open by another
// user (nobody, where this process may switch to it; the owner's GET /state
// measured meanwhile).
// Each load figure runs kRepeats times, brixel and nginx taking turns (the
// one that goes first alternates), and is printed as min, median and max
// requests/s with the ratio of the medians, and the server's CPU time per
// request (nginx: master and workers), which other work on the machine
// disturbs less than the rates; nothing is asserted. That other work shows
// in the spread and in the load averages printed around the run.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <strings.h>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/file_read.h"
#include "common/http_client.h"
#include "server/project/glb_rebake.h"
#include "server/routes/glb_serving.h"

namespace fs = std::filesystem;
using namespace brixel;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr auto kRunTime = 2s;    // per run of a load figure
constexpr int kRepeats = 5;      // runs of each load figure per server
constexpr auto kWarmUp = 200ms;  // per figure and server, before the first run

// The test server's access token, sent on every request (to nginx too, so
// both read the same request).
std::string g_token;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(1);
}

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

int connect_to(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// One keep-alive connection that sends a request and reads its whole reply.
class Client {
 public:
  explicit Client(uint16_t port) : fd_(connect_to(port)) {}
  ~Client() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

  // The reply's body length, or nothing when the exchange failed. One
  // request at a time: nothing follows the reply on the wire.
  std::optional<size_t> exchange(const std::string& request) {
    status_ = 0;
    if (send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
      return std::nullopt;
    std::string head;
    size_t head_end;
    char chunk[1 << 16];
    while ((head_end = head.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return std::nullopt;
      head.append(chunk, static_cast<size_t>(n));
    }
    if (head.size() > 12) status_ = std::atoi(head.c_str() + 9);  // "HTTP/1.1 200"
    const size_t length = content_length(std::string_view(head).substr(0, head_end));
    size_t have = head.size() - head_end - 4;
    while (have < length) {  // bodies are counted, not kept
      ssize_t n = recv(fd_, chunk, std::min(sizeof chunk, length - have), 0);
      if (n <= 0) return std::nullopt;
      have += static_cast<size_t>(n);
    }
    return length;
  }
  // The status of the last reply; 0 before one came.
  int status() const { return status_; }

 private:
  static size_t content_length(std::string_view head) {
    for (size_t at = 0; (at = head.find("\r\n", at)) != std::string_view::npos;) {
      at += 2;
      std::string_view line = head.substr(at, head.find("\r\n", at) - at);
      if (line.size() > 15 && strncasecmp(line.data(), "content-length:", 15) == 0)
        return std::strtoull(std::string(line.substr(15)).c_str(), nullptr, 10);
    }
    return 0;
  }
  int fd_;
  int status_ = 0;
};

struct Load {
  size_t requests = 0;
  size_t failures = 0;
  double seconds = 0;
  double p50_us = 0;
  double p99_us = 0;
  double cpu_us = 0;  // the server's CPU time (user and system) per request
  double per_second() const { return seconds > 0 ? requests / seconds : 0; }
};

// `connections` threads, one keep-alive connection each, for `run_time`
// (or until `limit` requests in all when it is given).
Load run_load(uint16_t port, const std::string& request, int connections, Clock::duration run_time, size_t limit = 0) {
  std::atomic<bool> stop{false};
  std::atomic<size_t> issued{0};
  std::atomic<size_t> failures{0};
  std::vector<std::vector<double>> samples(connections);
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int c = 0; c < connections; ++c) {
    threads.emplace_back([&, c] {
      auto client = std::make_unique<Client>(port);
      samples[c].reserve(1 << 16);
      while (!stop.load(std::memory_order_relaxed)) {
        if (limit && issued.fetch_add(1) >= limit) break;
        if (!client->ok()) client = std::make_unique<Client>(port);
        const auto t = Clock::now();
        if (client->exchange(request) && client->status() == 200) {
          samples[c].push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
        } else {
          ++failures;
          client = std::make_unique<Client>(port);
        }
      }
    });
  }
  if (!limit) {
    std::this_thread::sleep_for(run_time);
    stop = true;
  }
  for (auto& t : threads) t.join();
  Load load;
  load.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (auto& s : samples) all.insert(all.end(), s.begin(), s.end());
  std::sort(all.begin(), all.end());
  load.requests = all.size();
  load.failures = failures;
  if (!all.empty()) {
    load.p50_us = all[all.size() / 2];
    load.p99_us = all[static_cast<size_t>(0.99 * (all.size() - 1))];
  }
  return load;
}

std::string get_request(const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Brixel-Token: " + g_token + "\r\n\r\n";
}

// The token file the test server writes under XDG_RUNTIME_DIR once it has
// its port.
std::string wait_token(const fs::path& runtime, uint16_t port) {
  const fs::path file = runtime / "brixel" / ("brixel-" + std::to_string(port) + ".token");
  for (int i = 0; i < 500; ++i) {
    if (auto text = read_file_bytes(file.string()); text && text->size() == 32) return *text;
    std::this_thread::sleep_for(20ms);
  }
  fail("the test server wrote no token file " + file.string());
}

Result<HttpResponse> send_with_token(const char* method, const std::string& url,
                                     std::optional<nlohmann::json> body = std::nullopt) {
  HttpRequest req;
  req.method = method;
  req.url = url;
  req.timeout = 2s;
  req.headers.push_back({"X-Brixel-Token", g_token});
  if (body) {
    req.body = body->dump();
    req.content_type = "application/json";
  }
  return http_send(req);
}

bool wait_listening(uint16_t port) {
  for (int i = 0; i < 500; ++i) {
    int fd = connect_to(port);
    if (fd >= 0) {
      close(fd);
      return true;
    }
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
  pid_t pid = fork();
  if (pid == 0) {
    for (const auto& e : extra_env) putenv(const_cast<char*>(e.c_str()));
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    if (!std::getenv("BENCH_VERBOSE")) dup2(null, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

void stop_process(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

// A file under /proc, empty when it cannot be read: a process can end
// between finding it and reading it (a stream would throw then).
std::string proc_text(const fs::path& path) {
  auto text = read_file_bytes(path);
  return text ? std::move(*text) : std::string();
}

// CPU time (user and system) of a process with all its threads, in seconds;
// 0 for one that has ended.
double process_cpu_seconds(pid_t pid) {
  const std::string text = proc_text("/proc/" + std::to_string(pid) + "/stat");
  const size_t close_paren = text.rfind(')');
  if (close_paren == std::string::npos || close_paren + 2 > text.size()) return 0;
  std::istringstream fields(text.substr(close_paren + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {  // field 3 is the state
    if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 15) {
      stime = std::strtoull(field.c_str(), nullptr, 10);
      break;
    }
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The process and its children (nginx's workers).
double tree_cpu_seconds(pid_t pid) {
  double total = process_cpu_seconds(pid);
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    const std::string text = proc_text(it->path() / "stat");
    const size_t close_paren = text.rfind(')');
    if (close_paren == std::string::npos || close_paren + 2 > text.size()) continue;
    std::istringstream fields(text.substr(close_paren + 2));
    std::string state;
    long ppid = 0;
    fields >> state >> ppid;
    if (ppid == pid) total += process_cpu_seconds(static_cast<pid_t>(std::stol(name)));
  }
  return total;
}

// A load run with the CPU time the server (pid and its children) spent on it.
Load measured_load(pid_t server, uint16_t port, const std::string& request, int connections) {
  const double before = tree_cpu_seconds(server);
  Load load = run_load(port, request, connections, kRunTime);
  const double spent = tree_cpu_seconds(server) - before;
  if (load.requests > 0) load.cpu_us = spent * 1e6 / static_cast<double>(load.requests);
  return load;
}

double resident_mb(pid_t pid) {
  std::istringstream in(proc_text("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return 0;
}

std::optional<std::string> find_nginx() {
  for (const char* candidate : {"/usr/sbin/nginx", "/usr/local/sbin/nginx"}) {
    if (access(candidate, X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// nginx on a free port with a temporary configuration serving `www`.
struct Nginx {
  pid_t pid = -1;
  uint16_t port = 0;
  std::string workers;
};

std::optional<Nginx> start_nginx(const fs::path& dir, const fs::path& www) {
  auto binary = find_nginx();
  if (!binary) return std::nullopt;
  Nginx nginx;
  nginx.port = free_port();
  // Debian's stock configuration runs one worker per core.
  nginx.workers = "auto";
  std::ofstream conf(dir / "nginx.conf");
  conf << "daemon off;\nmaster_process on;\nworker_processes " << nginx.workers << ";\n"
       << "pid " << (dir / "nginx.pid").string() << ";\n"
       << "error_log " << (dir / "error.log").string() << ";\n"
       << "events { worker_connections 1024; }\n"
       << "http {\n  access_log off;\n  sendfile on;\n  tcp_nopush on;\n  tcp_nodelay on;\n"
       << "  keepalive_timeout 60s;\n  keepalive_requests 100000000;\n"
       << "  client_body_temp_path " << (dir / "body").string() << ";\n"
       << "  proxy_temp_path " << (dir / "proxy").string() << ";\n"
       << "  fastcgi_temp_path " << (dir / "fastcgi").string() << ";\n"
       << "  uwsgi_temp_path " << (dir / "uwsgi").string() << ";\n"
       << "  scgi_temp_path " << (dir / "scgi").string() << ";\n"
       << "  server {\n    listen 127.0.0.1:" << nginx.port << ";\n    root " << www.string() << ";\n  }\n}\n";
  conf.close();
  nginx.pid = spawn({*binary, "-p", dir.string(), "-c", (dir / "nginx.conf").string()}, {});
  if (!wait_listening(nginx.port)) {
    stop_process(nginx.pid);
    std::fprintf(stderr, "bench: nginx did not start (see %s)\n", (dir / "error.log").c_str());
    return std::nullopt;
  }
  return nginx;
}

// One load figure: the same request shape against brixel and against nginx.
struct Figure {
  std::string title;
  std::string ours;       // brixel's target
  std::string reference;  // nginx's target
  int connections;
  std::vector<Load> brixel_runs;
  std::vector<Load> nginx_runs;
};

struct Spread {
  double min = 0, median = 0, max = 0;
};

Spread spread(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {values.front(), median, values.back()};
}

template <class Field>
Spread spread_of(const std::vector<Load>& runs, Field field) {
  std::vector<double> values;
  for (const Load& load : runs) values.push_back(field(load));
  return spread(values);
}

void print_load(const char* label, const Load& load) {
  std::printf("  %-30s %9.0f req/s  p50 %7.1f us  p99 %8.1f us  (%zu requests, %zu failures)\n", label,
              load.per_second(), load.p50_us, load.p99_us, load.requests, load.failures);
}

void print_runs(const char* who, const std::vector<Load>& runs) {
  const Spread rate = spread_of(runs, [](const Load& l) { return l.per_second(); });
  const Spread p50 = spread_of(runs, [](const Load& l) { return l.p50_us; });
  const Spread p99 = spread_of(runs, [](const Load& l) { return l.p99_us; });
  const Spread cpu = spread_of(runs, [](const Load& l) { return l.cpu_us; });
  size_t failures = 0;
  for (const Load& load : runs) failures += load.failures;
  std::printf(
      "    %-7s req/s min %8.0f  median %8.0f  max %8.0f   p50 %7.1f us  p99 %8.1f us  CPU %5.1f us/req  "
      "failures %zu\n",
      who, rate.min, rate.median, rate.max, p50.median, p99.median, cpu.median, failures);
}

void print_figure(const Figure& figure) {
  std::printf("  %s, %d connection%s\n", figure.title.c_str(), figure.connections, figure.connections > 1 ? "s" : "");
  print_runs("brixel", figure.brixel_runs);
  if (figure.nginx_runs.empty()) return;
  print_runs("nginx", figure.nginx_runs);
  // Runs of one repeat ran back to back, so their ratio is paired.
  std::vector<double> ratios;
  for (size_t i = 0; i < figure.brixel_runs.size() && i < figure.nginx_runs.size(); ++i) {
    if (figure.nginx_runs[i].per_second() > 0)
      ratios.push_back(figure.brixel_runs[i].per_second() / figure.nginx_runs[i].per_second());
  }
  const double ours = spread_of(figure.brixel_runs, [](const Load& l) { return l.per_second(); }).median;
  const double theirs = spread_of(figure.nginx_runs, [](const Load& l) { return l.per_second(); }).median;
  const Spread paired = spread(ratios);
  const double our_cpu = spread_of(figure.brixel_runs, [](const Load& l) { return l.cpu_us; }).median;
  const double their_cpu = spread_of(figure.nginx_runs, [](const Load& l) { return l.cpu_us; }).median;
  std::printf("    ratio   %.2f x nginx (medians); per repeat min %.2f  max %.2f; CPU per request %.2f x nginx's\n",
              theirs > 0 ? ours / theirs : 0.0, paired.min, paired.max, their_cpu > 0 ? our_cpu / their_cpu : 0.0);
}

std::string load_average() {
  std::istringstream in(proc_text("/proc/loadavg"));
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// The project the server serves: the fixture board, whose 30 mm board calls
// for a 2048 re-bake, with a ready entry in the re-bake cache under `home`.
fs::path prepare_project(const fs::path& work, const fs::path& home, fs::path& cached_glb) {
  const fs::path project = work / "board";
  fs::copy(fs::path(BRIXEL_SOURCE_DIR) / "tests/fixtures/soic-blinker", project, fs::copy_options::recursive);
  const std::string circuit_path = (project / "dist/lib/index/circuit.json").string();
  auto circuit = read_file_bytes(circuit_path);
  if (!circuit) fail("cannot read " + circuit_path);
  const uint32_t resolution = pick_texture_resolution(project.string());
  const fs::path cache = home / ".cache/brixel/rebakes";
  fs::create_directories(cache);
  cached_glb = cache / rebake_cache_name(resolution, *circuit);
  // The build's model stands in for the re-baked one: the route serves the
  // cache entry whatever it holds.
  fs::copy_file(project / "dist/lib/index/3d.glb", cached_glb);
  return project;
}

void bench_eval_round_trip(uint16_t port) {
  const std::string base = server_address(port);
  std::vector<double> samples;
  auto once = [&] {
    auto posted = send_with_token("POST", base + "/eval", nlohmann::json{{"code", "return 1"}});
    if (!posted) fail("POST /eval: " + posted.error().one_line());
    const std::string id = nlohmann::json::parse(posted->body)["id"];
    if (auto job = send_with_token("GET", base + "/eval/pending"); !job || job->status != 200)
      fail("GET /eval/pending");
    if (!send_with_token("POST", base + "/eval/" + id + "/result", nlohmann::json{{"result", 2}})) fail("POST result");
    auto done = send_with_token("GET", base + "/eval/" + id);
    if (!done || done->body.find("\"done\":true") == std::string::npos) fail("GET /eval/<id>");
  };
  for (int i = 0; i < 100; ++i) once();
  const auto start = Clock::now();
  for (int i = 0; i < 1000; ++i) {
    const auto t = Clock::now();
    once();
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::sort(samples.begin(), samples.end());
  std::printf("  %-30s %9.0f rounds/s  p50 %7.1f us  p99 %8.1f us\n", "eval round trip (4 requests)",
              samples.size() / seconds, samples[samples.size() / 2],
              samples[static_cast<size_t>(0.99 * (samples.size() - 1))]);
}

// The highest resident size seen while `work` runs, sampled every 5 ms.
template <typename Work>
double peak_resident_mb(pid_t pid, Work work) {
  std::atomic<bool> done{false};
  double peak = resident_mb(pid);
  std::thread sampler([&] {
    while (!done) {
      peak = std::max(peak, resident_mb(pid));
      std::this_thread::sleep_for(5ms);
    }
  });
  work();
  done = true;
  sampler.join();
  return std::max(peak, resident_mb(pid));
}

// One request with a body of `bytes`, sent whole unless the server closes
// first; the status of the reply, 0 without one.
int send_body(uint16_t port, const std::string& head, size_t bytes) {
  int fd = connect_to(port);
  if (fd < 0) return 0;
  send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  const std::vector<char> piece(1 << 20, 'a');
  for (size_t sent = 0; sent < bytes;) {
    ssize_t n = send(fd, piece.data(), std::min(piece.size(), bytes - sent), MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  char reply[512];
  ssize_t got = recv(fd, reply, sizeof reply - 1, 0);
  close(fd);
  if (got < 13) return 0;
  reply[got] = 0;
  return std::atoi(reply + 9);
}

void bench_bodies_without_token(pid_t server, uint16_t port) {
  constexpr int kSenders = 8;
  constexpr size_t kBody = 60u << 20;
  const std::string head =
      "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n";
  const double before = resident_mb(server);
  std::vector<int> statuses(kSenders);
  const double peak = peak_resident_mb(server, [&] {
    std::vector<std::thread> senders;
    for (int i = 0; i < kSenders; ++i) senders.emplace_back([&, i] { statuses[i] = send_body(port, head, kBody); });
    for (auto& t : senders) t.join();
  });
  std::string answers;
  for (int status : statuses) answers += (answers.empty() ? "" : " ") + std::to_string(status);
  std::printf("  %d x 60 MiB bodies to /           resident %6.1f MB before, %6.1f MB at most (%+.1f MB); answers %s\n",
              kSenders, before, peak, peak - before, answers.c_str());
}

// Connections held open from a child process, as the user nobody where this
// process may switch to it (the server's own user's connections take none
// of the places of those without the token); until stop(). `other_user`
// tells which it was. The child makes only system calls: another thread
// of this process may hold the allocator's lock when it forks.
class HeldConnections {
 public:
  HeldConnections(uint16_t port, int count) {
    const passwd* nobody = geteuid() == 0 ? getpwnam("nobody") : nullptr;
    const uid_t uid = nobody ? nobody->pw_uid : 0;
    const gid_t gid = nobody ? nobody->pw_gid : 0;
    static constexpr char kTrickle[] = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    int ready[2], done[2];
    if (pipe(ready) != 0 || pipe(done) != 0) fail("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(done[1]);
      const char switched = nobody && setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0;
      for (int i = 0; i < count; ++i) {
        const int fd = connect_to(port);
        // Half of them idle, half with a head that never ends.
        if (fd >= 0 && i % 2) send(fd, kTrickle, sizeof kTrickle - 1, MSG_NOSIGNAL);
      }
      (void)!write(ready[1], &switched, 1);
      char byte;
      (void)!read(done[0], &byte, 1);  // until the parent closes its end
      _exit(0);
    }
    close(ready[1]);
    close(done[0]);
    done_ = done[1];
    char switched = 0;
    if (read(ready[0], &switched, 1) != 1) fail("the holding process did not start");
    close(ready[0]);
    other_user = switched != 0;
  }
  void stop() {
    if (pid_ <= 0) return;
    close(done_);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  ~HeldConnections() { stop(); }
  bool other_user = false;

 private:
  pid_t pid_ = -1;
  int done_ = -1;
};

void bench_connections_without_token(pid_t server, uint16_t port) {
  constexpr int kHeld = 600;
  const double before = resident_mb(server);
  Load owner;
  bool other_user = false;
  const double peak = peak_resident_mb(server, [&] {
    HeldConnections held(port, kHeld);
    other_user = held.other_user;
    owner = run_load(port, get_request("/state"), 1, kRunTime);
  });
  std::printf("  %d connections held (%s)  resident %6.1f MB before, %6.1f MB at most (%+.1f MB)\n", kHeld,
              other_user ? "by nobody" : "by this user", before, peak, peak - before);
  print_load("meanwhile the owner's /state", owner);
}

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  const fs::path exe_dir = fs::read_symlink("/proc/self/exe").parent_path();
  const fs::path server_bin = exe_dir / "brixel_test_server";
  if (access(server_bin.c_str(), X_OK) != 0) fail(server_bin.string() + " is not built");

  char tmpl[] = "/tmp/brixel-bench-XXXXXX";
  if (!mkdtemp(tmpl)) fail("mkdtemp");
  const fs::path work = tmpl;
  fs::permissions(work, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  const fs::path home = work / "home";
  fs::create_directories(home);
  fs::path cached_glb;
  const fs::path project = prepare_project(work, home, cached_glb);

  const fs::path runtime = work / "runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  const uint16_t port = free_port();
  const pid_t server = spawn({server_bin.string(), project.string(), std::to_string(port), std::to_string(free_port())},
                             {"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + runtime.string()});
  if (!wait_listening(port)) fail("the test server did not start");
  g_token = wait_token(runtime, port);

  // Reference files for nginx: /state's size, the same circuit.json, the same model.
  Client probe(port);
  auto state_size = probe.exchange(get_request("/state"));
  auto circuit_size = probe.exchange(get_request("/circuit.json"));
  auto glb_size = probe.exchange(get_request("/glb"));
  if (!state_size || !circuit_size || !glb_size) fail("the server does not answer /state, /circuit.json and /glb");
  const fs::path circuit_file = project / "dist/lib/index/circuit.json";
  if (*circuit_size != fs::file_size(circuit_file)) fail("/circuit.json does not serve the project's file");
  if (*glb_size != fs::file_size(cached_glb)) fail("/glb does not serve the cached re-baked model");
  const fs::path www = work / "www";
  fs::create_directories(www);
  std::ofstream(www / "state.json") << std::string(*state_size, 'x');
  fs::copy_file(circuit_file, www / "circuit.json");
  fs::copy_file(cached_glb, www / "model.glb");
  auto nginx = start_nginx(work, www);

  std::printf("preview server (brixel_test_server) on 127.0.0.1:%u; %s\n", port,
              nginx ? ("nginx " + nginx->workers + " workers on 127.0.0.1:" + std::to_string(nginx->port) +
                       " serving the same bytes")
                          .c_str()
                    : "nginx not installed: no comparison");
  std::printf("load average before: %s (%u cores)\n", load_average().c_str(), std::thread::hardware_concurrency());

  // Resident size: after the first 1,000 requests, then after 100,000.
  run_load(port, get_request("/state"), 8, 0s, 1000);
  const double rss_1k = resident_mb(server);

  const std::string state_title = "GET /state (" + std::to_string(*state_size) + "-byte reply)";
  const std::string circuit_title = "GET /circuit.json (" + std::to_string(*circuit_size) + " bytes)";
  const std::string glb_title = "GET /glb, cached re-baked model (" + std::to_string(*glb_size) + " bytes)";
  std::vector<Figure> figures;
  for (int connections : {1, 8, 64}) figures.push_back({state_title, "/state", "/state.json", connections});
  for (int connections : {1, 8, 64}) figures.push_back({circuit_title, "/circuit.json", "/circuit.json", connections});
  for (int connections : {1, 8}) figures.push_back({glb_title, "/glb", "/model.glb", connections});

  for (const Figure& figure : figures) {
    run_load(port, get_request(figure.ours), figure.connections, kWarmUp);
    if (nginx) run_load(nginx->port, get_request(figure.reference), figure.connections, kWarmUp);
  }
  for (int repeat = 0; repeat < kRepeats; ++repeat) {
    for (Figure& figure : figures) {
      auto ours = [&] {
        figure.brixel_runs.push_back(measured_load(server, port, get_request(figure.ours), figure.connections));
      };
      auto reference = [&] {
        if (nginx)
          figure.nginx_runs.push_back(
              measured_load(nginx->pid, nginx->port, get_request(figure.reference), figure.connections));
      };
      if (repeat % 2 == 0) {
        ours();
        reference();
      } else {
        reference();
        ours();
      }
    }
  }
  std::printf("Keep-alive loads, %d runs of %lld s per figure and server, taking turns\n", kRepeats,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kRunTime).count()));
  for (const Figure& figure : figures) print_figure(figure);
  std::printf("load average after: %s\n", load_average().c_str());

  std::printf("Evaluation queue, program's HTTP client, 1 connection\n");
  bench_eval_round_trip(port);

  run_load(port, get_request("/state"), 8, 0s, 100000);
  const double rss_100k = resident_mb(server);
  std::printf("Resident size of the server\n");
  std::printf("  after 1,000 requests %8.1f MB\n  after 100,000+       %8.1f MB  (%+.1f MB, %.2f x)\n", rss_1k,
              rss_100k, rss_100k - rss_1k, rss_1k > 0 ? rss_100k / rss_1k : 0.0);

  std::printf("Clients without the token\n");
  bench_bodies_without_token(server, port);
  bench_connections_without_token(server, port);

  if (nginx) stop_process(nginx->pid);
  stop_process(server);
  std::error_code ignored;
  fs::remove_all(work, ignored);
  return 0;
}
