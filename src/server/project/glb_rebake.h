// Re-baking the board GLB at another texture resolution with tscircuit's own
// converter, run by the project's bun; results are cached by content.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "common/error.h"
#include "server/project/cache_files.h"  // FileStamp

namespace brixel {

// What the re-bakes keep between requests (in the server's state): the
// cache files' names by circuit.json's stamp, the folder already found
// ready, and the lock that lets one bake run at a time.
struct RebakeCache {
  StampedMemo<std::string> names;  // by circuit.json path and resolution
  std::mutex ready_mutex;
  std::string ready_dir;
  std::mutex baking;
};

// The build's circuit.json in the project: the input a bake is keyed on.
std::string board_circuit_path(const std::string& project_dir);

// <HOME>/.cache/brixel/rebakes, or /tmp/.cache/brixel/rebakes without a usable HOME.
std::string rebake_cache_dir();

// The program's re-bake script, beside that folder: bun runs it in the
// project with the project's node_modules on NODE_PATH.
std::string rebake_script_path();

// "<16 hex digits>-<resolution>.glb": SipHash-1-3 (zero keys) over the
// resolution (u32 LE), the length of circuit.json (u64 LE) and its bytes.
std::string rebake_cache_name(uint32_t resolution, std::string_view circuit_json);

// The cache file for the project's circuit.json at resolution. The file is
// read and hashed only when its stamp (size, times, inode) changed since the
// last call for it, so a request that finds a ready entry reads nothing else.
Result<std::string> rebake_cache_path(RebakeCache& cache, const std::string& project_dir, uint32_t resolution);

// An open descriptor of the ready cache entry for the project's
// circuit.json at resolution, or -1 when that takes more than a look: the
// cache file's name not yet worked out for this circuit.json, no entry, or
// an entry of another user's. `circuit` is circuit.json's stamp as the
// caller just read it; `size` gets the entry's size.
int open_ready_rebake(RebakeCache& cache, const std::string& project_dir, uint32_t resolution, const FileStamp& circuit,
                      uint64_t& size);

// The path of a GLB of the project's board baked at resolution; blocks while
// a bake runs (one at a time per cache). bun runs with --no-install: the
// converter comes from the project's node_modules, never from the registry.
// Its output reaches our streams with its controls shown.
Result<std::string> rebake_glb(RebakeCache& cache, const std::string& project_dir, uint32_t resolution);

}  // namespace brixel
