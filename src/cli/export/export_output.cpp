/*
 * Puts a finished file at its place in the project without following symbolic links below the
 * root. place_in_project works on the path's text alone and splits it into a root and the parts
 * below. move_into_project opens those folders one after another, each relative to the descriptor
 * of the one before, and renames into the last. Since the steps hold descriptors, a folder swapped
 * for a link after it was opened does not redirect them. copy_across takes over only when the
 * rename reports EXDEV.
 */
#include "cli/export/export_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "cli/output/status_line.h"
#include "common/atomic_file.h"
#include "common/file_error.h"
#include "common/file_write.h"
#include "common/utf8.h"

namespace brixel {

namespace fs = std::filesystem;

namespace {

// Sole owner of a descriptor, with -1 for none. A move leaves -1 behind, so no descriptor is
// closed twice.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&& other) noexcept {
    // Without this test a self-move would close the descriptor it should keep.
    if (this != &other) {
      if (fd_ >= 0) close(fd_);
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  // Hands the descriptor to the caller, who must close it from then on.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// The folder `name` in `parent`, made when missing; a link there is never
// followed.
Result<Fd> open_folder_in(int parent, const std::string& name, const fs::path& shown) {
  // EEXIST is accepted whatever has the name; the open below decides whether it is a real folder.
  if (mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) return file_error("creating folder", shown, errno);
  const int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) return Fd(fd);
  // Kept because the fstatat below may overwrite errno.
  const int err = errno;
  struct stat st;
  // The open has already failed; this only picks the message, since a plain file at that name
  // fails as well.
  if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    print_error_string(utf8_lossy(shown.native()) +
                       " is a symbolic link: export writes nothing through a link in the project");
    return Error("output path refused");
  }
  return file_error("opening folder", shown, err);
}

// One end of a move: the folder's descriptor, the name in it and the whole
// path that errors show.
struct Place {
  int dir;
  // A reference: the string must outlive the Place.
  const std::string& name;
  fs::path shown;
};

// Across file systems: a fresh companion beside the target, filled from the
// temporary file and renamed over the target, then the temporary file goes.
Status copy_across(const Place& from, const Place& to) {
  Fd source(openat(from.dir, from.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (source.get() < 0) return file_error("reading", from.shown, errno);
  // Made in the target's folder so that the final rename stays within one file system and replaces
  // the target in one step.
  const std::string companion = temp_path_beside(to.name);
  // O_EXCL fails on a name that already exists, a link included, so nothing existing is written
  // to.
  Fd target(openat(to.dir, companion.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (target.get() < 0) return file_error("writing", to.shown, errno);
  auto drop_companion = [&] { (void)unlinkat(to.dir, companion.c_str(), 0); };
  char buf[65536];
  for (;;) {
    const ssize_t got = read(source.get(), buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int err = errno;
      drop_companion();
      return file_error("reading", from.shown, err);
    }
    if (Status written = write_all(target.get(), std::string_view(buf, size_t(got))); !written) {
      drop_companion();
      return file_error("writing", to.shown, written.error());
    }
    if (got == 0) break;
  }
  // Closed by hand because close can report a late write error, which must stop the rename.
  // Releasing first keeps the destructor from closing it again.
  if (close(target.release()) != 0) {
    const int err = errno;
    drop_companion();
    return file_error("writing", to.shown, err);
  }
  if (renameat(to.dir, companion.c_str(), to.dir, to.name.c_str()) != 0) {
    const int err = errno;
    drop_companion();
    return file_error("replacing", to.shown, err);
  }
  // The target is complete by now, so an error here concerns only the leftover temporary file.
  if (unlinkat(from.dir, from.name.c_str(), 0) != 0) return file_error("removing", from.shown, errno);
  return {};
}

}  // namespace

ProjectPlace place_in_project(const fs::path& output, const std::vector<fs::path>& roots) {
  std::error_code ec;
  const fs::path whole = (output.is_absolute() ? output : fs::current_path(ec) / output).lexically_normal();
  if (ec) return {};
  for (const fs::path& root : roots) {
    // With root "/p", "/p/x/../a/b.step" gives the parts "a" and "b.step", while "/q/b.step" gives
    // "../q/b.step" and is skipped.
    const fs::path below = whole.lexically_relative(root.lexically_normal());
    if (below.empty() || *below.begin() == "..") continue;
    ProjectPlace place{root, {}};
    for (const fs::path& part : below) {
      // Drops the "." of an output equal to the root, which then has no parts, and the empty part
      // after a trailing slash.
      if (part == "." || part.empty()) continue;
      place.parts.push_back(part.string());
    }
    if (!place.parts.empty()) return place;
  }
  return {};
}

// place must have at least one part, as the last one is taken as the file name.
Status move_into_project(const fs::path& project_dir, std::string_view temp_name, const ProjectPlace& place) {
  Fd project(open(project_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (project.get() < 0) return file_error("opening folder", project_dir, errno);
  // The root itself may be a link, being the project as the user gave it; links are refused from
  // the parts below it on.
  Fd folder(open(place.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return file_error("opening folder", place.root, errno);
  fs::path shown = place.root;
  // Stops before the last part, the file's name. With a single part no folder is opened here.
  for (size_t i = 0; i + 1 < place.parts.size(); ++i) {
    shown /= place.parts[i];
    auto next = open_folder_in(folder.get(), place.parts[i], shown);
    if (!next) return std::move(next).error();
    // The assignment closes the folder above, so the walk holds no growing chain of descriptors.
    folder = std::move(*next);
  }
  const std::string& name = place.parts.back();
  const std::string temp(temp_name);
  const Place from{project.get(), temp, project_dir / temp};
  const Place to{folder.get(), name, shown / name};
  if (renameat(from.dir, temp.c_str(), to.dir, name.c_str()) == 0) return {};
  if (errno != EXDEV) return file_error("moving", from.shown, to.shown, errno);
  return copy_across(from, to);
}

}  // namespace brixel
