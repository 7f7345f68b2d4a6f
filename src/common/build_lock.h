// One build of a project at a time, across processes: the preview server's
// rebuilds and `brixel rerun` (which builds in its own process) both hold an
// exclusive advisory lock on the project folder itself while they build, so
// two builds never write dist/ at once. Nothing is written to take it.
#pragma once

#include <filesystem>
#include <functional>

namespace brixel {

class ProjectBuildLock {
 public:
  // Blocks until the lock is ours. `on_wait` runs once, before blocking,
  // when another holder makes us wait. A folder that cannot be opened is
  // built unlocked (the build itself then reports the folder).
  explicit ProjectBuildLock(const std::filesystem::path& project_dir, const std::function<void()>& on_wait = {});
  ~ProjectBuildLock();
  ProjectBuildLock(const ProjectBuildLock&) = delete;
  ProjectBuildLock& operator=(const ProjectBuildLock&) = delete;

  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace brixel
