// The project's files that the server sends as they are on disk (build
// outputs, circuit.json, walkthrough.json): each is read and checked for
// UTF-8 once per version of the file, by its stamp. A version that is kept
// lives in a sealed in-memory file, which every reply sends by sendfile:
// exactly the bytes that were checked, without a copy per reply.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "server/http/http.h"            // FileBody, Reply
#include "server/project/cache_files.h"  // FileStamp

namespace brixel {

struct FileBytes {
  std::shared_ptr<const std::string> bytes;  // in memory; null when `sealed` holds them
  std::optional<FileBody> sealed;            // the kept copy
  uint64_t size = 0;
  bool utf8 = false;  // the bytes are valid UTF-8
};

// The file's bytes as the reply's body.
void send_file_bytes(Reply& reply, int status, const FileBytes& file, std::string content_type);

class FileBytesCache {
 public:
  // Holds at most max_bytes of file content. A file is kept only once its
  // modification time is `settle` old: a rewrite within the file system's
  // time step would otherwise leave the stamp unchanged.
  FileBytesCache(size_t max_bytes, std::chrono::nanoseconds settle);

  // The file's current bytes; nothing when it cannot be read, is no regular
  // file or holds more than kMaxProjectFileBytes.
  std::optional<FileBytes> read(const std::string& path);

  // Bytes held now (for the tests).
  size_t held_bytes() const;

 private:
  struct Entry {
    FileStamp stamp;
    FileBytes file;
    uint64_t last_used = 0;
  };
  // The version as kept (sealed when it can be), or as read when it is not kept.
  FileBytes keep(const std::string& path, const FileStamp& stamp, FileBytes file);
  void drop(const std::string& path);

  const size_t max_bytes_;
  const std::chrono::nanoseconds settle_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;
  size_t held_ = 0;
  uint64_t uses_ = 0;
};

// The routes' cache (in ServerState) holds room for every build output of
// a large board at once, and keeps a file once it is older than the
// coarsest file-time step in use (FAT's two seconds).
inline constexpr size_t kProjectFileBytes = 64u << 20;
inline constexpr auto kProjectFileSettle = std::chrono::seconds(2);

}  // namespace brixel
