// The preview server's one shared record. The fixed (const) fields are read
// without a lock; every other field sits behind a lock of its own. A thread
// holds at most one of these locks at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/process.h"
#include "server/core/server_config.h"
#include "server/core/tab_tickets.h"
#include "server/project/cache_files.h"      // StampedMemo
#include "server/project/chip_footprints.h"  // FootprintScan
#include "server/project/glb_rebake.h"       // RebakeCache
#include "server/project/project_files.h"    // FileBytesCache

namespace brixel {

class OutputRelay;  // common/output_relay.h

// A value and the lock that guards it.
template <class T>
struct Guarded {
  std::mutex mutex;
  T value;
};

// The slot's value as reply JSON text, written while its lock is held.
std::string locked_json_text(Guarded<nlohmann::json>& slot);

struct KnownProjectTexts;  // server/routes/control_routes.cpp

// What the routes keep between requests to answer the next from memory.
// Each cache has a lock of its own, taken with no lock of the state held.
struct ServerCaches {
  // The project's files that are sent as they are on disk.
  FileBytesCache project_files{kProjectFileBytes, kProjectFileSettle};
  // Each embedded file's bytes (plain, gzip), copied once for every reply.
  Guarded<std::map<std::pair<std::string, bool>, std::shared_ptr<const std::string>>> asset_copies;
  // The chip footprints' last scan of lib/*.tsx.
  FootprintScan footprint_scan;
  // The board model's texture resolution by circuit.json path and stamp,
  // and what its re-bakes keep.
  StampedMemo<uint32_t> texture_resolutions;
  RebakeCache rebakes;
  // The project's names as /state sends them, worked out one request at a
  // time (`reading` is held while `last` is taken).
  struct KnownProjectTextsSlot {
    std::mutex reading;
    Guarded<std::shared_ptr<const KnownProjectTexts>> last;
  } project_texts;
};

struct EvalJob {
  std::string id;
  std::string code;
  std::optional<nlohmann::json> result;  // absent until posted (may be null)
  bool done = false;
  bool dispatched = false;
  uint64_t finished_seq = 0;  // when the last result came, among the queue's results
  // When its caller stops waiting: from then on no page is given the job.
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

// Jobs in arrival order. A finished job leaves once a client has read it
// done, and only the newest finished ones stay unread, so a long-running
// server keeps neither memory nor scan time for old evaluations.
struct EvalQueue {
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kFinishedKept = 1000;
  static constexpr size_t kMaxWaiting = 1000;
  // A job whose caller gave up stays readable this long, for its last poll.
  static constexpr std::chrono::seconds kAbandonedKept{10};

  std::vector<EvalJob> jobs;
  uint64_t last_id_ms = 0;  // keeps ids unique within one millisecond
  uint64_t results = 0;     // results stored so far
  size_t finished = 0;      // jobs with done set

  // The first job with that id, oldest first; null when there is none.
  EvalJob* find(std::string_view id);
  // Stores a result and marks the job done, then drops the finished jobs
  // whose result came longest ago while more than kFinishedKept are left.
  void complete(EvalJob& job, nlohmann::json result);
  // Drops a job (its id then reads as unknown).
  void remove(const EvalJob& job);
  // Not yet handed out nor answered, and its caller still waits.
  static bool waiting(const EvalJob& job, Clock::time_point now);
  size_t waiting_count(Clock::time_point now) const;
  // Drops the jobs whose caller stopped waiting over kAbandonedKept ago.
  void drop_abandoned(Clock::time_point now);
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

// What the server knows of its tsci dev child's life. Nothing is sent to
// the tsci port once the child is being stopped or has ended: another user
// may have taken the port by then.
struct TsciDevLife {
  enum class Phase {
    kNone,      // no child spawned (yet)
    kRunning,   // spawned, watched, not known to have ended
    kStopping,  // taken out of its slot to be stopped
    kExited,    // ended on its own
  };
  Phase phase = Phase::kNone;
  pid_t pid = -1;                    // the child's, from the spawn on
  std::optional<ExitStatus> status;  // how it ended, when known
};

// Owned by shared pointers (build_server_state); threads that outlive a
// request take their own with shared_from_this().
struct ServerState : std::enable_shared_from_this<ServerState> {
  explicit ServerState(ServerConfig config);

  const std::filesystem::path project_dir;
  const std::optional<uint32_t> texture_resolution;
  const uint16_t port;
  const uint16_t tsci_port;
  const std::string access_token;  // every data route wants it (server/access/sender_check.h)
  const std::string tsci_secret;   // tsci dev wants it (server/tsci/tsci_secret.h)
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
  Guarded<std::shared_ptr<OutputRelay>> tsci_dev_output;  // its piped output, on its way to our streams
  Guarded<TsciDevLife> tsci_dev_life;
  Guarded<RebuildQueue> rebuild_queue;
  Guarded<TabTickets> tab_tickets;
  ServerCaches caches;
};

// A ticket from the server's store, for start's own tab.
Result<std::string> issue_tab_ticket(ServerState& state);

// Unix milliseconds of the system clock; 0 before 1970.
uint64_t unix_now_ms();

}  // namespace brixel
