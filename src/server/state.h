// The preview server's one shared record. The fixed (const) fields are read
// without a lock; every other field sits behind a lock of its own. A thread
// holds at most one of these locks at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "server/server.h"

namespace brixel {

// A value and the lock that guards it.
template <class T>
struct Guarded {
  std::mutex mutex;
  T value;
};

struct EvalJob {
  std::string id;
  std::string code;
  std::optional<nlohmann::json> result;  // absent until posted (may be null)
  bool done = false;
  bool dispatched = false;
};

struct EvalQueue {
  std::vector<EvalJob> jobs;  // arrival order, only grows
  uint64_t last_id_ms = 0;    // keeps ids unique within one millisecond
};

struct ConsoleEntry {
  uint64_t seq = 0;
  uint64_t ts_ms = 0;
  std::string level;
  std::string text;
};

// The newest entries, oldest first, in a fixed block reserved up front.
class ConsoleRing {
 public:
  static constexpr size_t kCapacity = 2000;
  ConsoleRing() { slots_.resize(kCapacity); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Drops the oldest entry when full.
  void push(ConsoleEntry entry);
  const ConsoleEntry& at(size_t i) const { return slots_[(head_ + i) % kCapacity]; }
  const ConsoleEntry& newest() const { return at(size_ - 1); }

 private:
  std::vector<ConsoleEntry> slots_;
  size_t head_ = 0;
  size_t size_ = 0;
};

// The page's rebuilds: one runs at a time; requests meanwhile collapse into
// one follow-up, a full one if any of them wanted the GLB.
struct RebuildQueue {
  bool running = false;
  bool follow_up = false;
  bool follow_up_fast = true;
};

struct ServerState {
  explicit ServerState(ServerConfig config);

  const std::filesystem::path project_dir;
  const std::optional<uint32_t> texture_resolution;
  const uint16_t port;
  const uint16_t tsci_port;
  const std::function<void(const std::filesystem::path&)> after_rebuild;  // may be empty

  Guarded<uint64_t> glb_mtime_ms;
  Guarded<std::optional<nlohmann::json>> page_command;  // one-slot mailbox
  Guarded<ConsoleRing> console_ring;
  // Advanced under the ring's lock, so ring order and sequence order agree.
  std::atomic<uint64_t> next_console_seq{0};
  Guarded<EvalQueue> eval_jobs;
  Guarded<nlohmann::json> toolbar_flags;
  Guarded<nlohmann::json> component_visibility;
  Guarded<nlohmann::json> components;
  Guarded<nlohmann::json> walkthrough_status;
  Guarded<std::optional<Child>> tsci_dev_child;
  Guarded<RebuildQueue> rebuild_queue;
};

// Unix milliseconds of the system clock; 0 before 1970.
uint64_t unix_now_ms();

}  // namespace brixel
