/*
 * Gives the export steps their file handling and tool runs, with failures handed back as Status or
 * Result. A run first gets a fresh work folder, its files are written there, and a finished one is
 * renamed into the shared temporary folder unless another user's entry is in the way. Project
 * files take a stricter path: the file is opened, the place of the opened descriptor is compared
 * with the root, and the bytes are read from that same descriptor. OpenedEntry carries the
 * descriptor between those steps and closes it.
 */
#include "cli/export/export_wiki_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <system_error>

#include "cli/output/command_text.h"
#include "cli/output/status_line.h"
#include "common/file_error.h"
#include "common/file_read.h"
#include "common/file_write.h"
#include "common/line_forward.h"
#include "common/utf8.h"

namespace brixel {

namespace fs = std::filesystem;

std::string export_temp_folder() {
  const char* tmp = std::getenv("TMPDIR");
  return (tmp && *tmp) ? std::string(tmp) : std::string("/tmp");
}

std::string megabytes_text(uint64_t bytes) {
  char text[64];
  // 5767168 bytes give "5.5". The largest uint64_t gives 14 digits before the point, so 64
  // characters hold any result.
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1048576.0);
  return text;
}

std::string exit_words(const ExitStatus& status) {
  if (auto code = status.code()) return "exit " + std::to_string(*code);
  if (auto sig = status.signal()) return "signal " + std::to_string(*sig);
  // The fallback for a status that yields neither an exit code nor a signal.
  return "status " + std::to_string(status.raw);
}

Result<ExitStatus> run_with_terminal(SpawnOptions options, int* spawn_errno) {
  options.in = Stdio::Inherit;
  const StreamedRun run = run_streamed(std::move(options));
  // A start failure is looked at first, as no tool ran. *spawn_errno is written only here, so a
  // caller must set it beforehand to tell the cases apart.
  if (run.spawn_errno) {
    if (spawn_errno) *spawn_errno = run.spawn_errno;
    return os_error(run.spawn_errno);
  }
  // Comes before the exit status: a tool that ended well but whose output could not be passed on
  // still counts as an error.
  if (run.copy_errno) return output_copy_error(run.copy_errno);
  if (!run.status) return os_error(run.wait_errno);
  return *run.status;
}

Result<ExitStatus> run_with_terminal(std::vector<std::string> argv, const std::string& cwd, int* spawn_errno) {
  SpawnOptions options;
  options.argv = std::move(argv);
  options.cwd = cwd;
  return run_with_terminal(std::move(options), spawn_errno);
}

namespace {

// A name mkdtemp gave for the prefix: the prefix and six letters or digits.
bool is_work_folder_name(const std::string& name, const std::string& prefix) {
  // The length test comes first and keeps the iterator below in range. With the prefix "a-",
  // "a-Xy12Z9" matches, while "a-Xy12Z" and "a-Xy12Z9.bak" do not.
  if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0; });
}

// Removes earlier work folders of ours; anything else stays untouched.
void remove_earlier_work_folders(const std::string& temp, const std::string& prefix) {
  std::error_code ec;
  // A folder that cannot be listed just ends the loop: the cleaning is best effort and does not
  // stop the new run.
  for (fs::directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string path = it->path().string();
    struct stat st;
    if (!is_work_folder_name(it->path().filename().string(), prefix)) continue;
    // lstat judges the entry itself, so a link with a matching name is not a directory here and
    // stays.
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
    // Kept apart from ec, which the loop tests: one folder that cannot be removed must not end the
    // walk.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
}

}  // namespace

Result<std::string> make_work_folder(const std::string& temp, const std::string& prefix) {
  if (auto made = create_folders(temp); !made) return std::move(made).error();
  // Must run before mkdtemp, or the new folder would match the name test and be removed too.
  remove_earlier_work_folders(temp, prefix);
  // mkdtemp writes the chosen letters over the six X's in place, so the string itself becomes the
  // path returned.
  std::string pattern = temp + "/" + prefix + "XXXXXX";
  if (!mkdtemp(pattern.data())) return file_error("creating folder", pattern, errno);
  return pattern;
}

void remove_work_folder(const std::string& work, const std::string& keep) {
  std::error_code ec;
  if (keep.empty()) {
    fs::remove_all(work, ec);
    return;
  }
  // Entries are collected first and removed after the walk, because deleting from a folder while
  // it is being listed makes it uncertain which entries the listing still shows.
  std::vector<fs::path> gone;
  for (fs::directory_iterator it(work, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename() != keep) gone.push_back(it->path());
  for (const fs::path& path : gone) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
}

Status make_private(const std::string& path) {
  if (chmod(path.c_str(), 0600) != 0) return file_error("changing the mode of", path, errno);
  return {};
}

Result<Placed> move_into_place(const std::string& from, const std::string& to) {
  struct stat st;
  // A missing destination makes lstat fail and goes straight on to the rename. The rename does not
  // copy, so both paths must lie on one filesystem.
  if (lstat(to.c_str(), &st) == 0 && st.st_uid != geteuid()) return Placed::Foreign;
  if (rename(from.c_str(), to.c_str()) != 0) {
    // A sticky temporary folder refuses to replace another user's entry
    // planted after the check above.
    if (errno == EPERM || errno == EACCES) {
      if (lstat(to.c_str(), &st) == 0 && st.st_uid != geteuid()) return Placed::Foreign;
    }
    return file_error("moving", from, to, errno);
  }
  return Placed::Moved;
}

Status place_file(const std::string& from, const std::string& to) {
  auto placed = move_into_place(from, to);
  if (!placed) return std::move(placed).error();
  // The source file is still in the work folder in this case, as nothing was moved.
  if (*placed == Placed::Foreign) {
    print_error_string(utf8_lossy(to) + " belongs to another user \xE2\x80\x94 not writing over it");
    print_hint("remove it, or set TMPDIR to a folder of your own");
    return Error("temporary file of another user in the way");
  }
  return {};
}

Status copy_file_over(const std::string& src, const std::string& dst) {
  std::error_code ec;
  fs::copy_file(src, dst, fs::copy_options::overwrite_existing, ec);
  if (ec) return file_error("copying", src, dst, ec.value());
  return {};
}

Result<uint64_t> file_size_of(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return file_error("reading the size of", path, errno);
  return static_cast<uint64_t>(st.st_size);
}

bool path_exists(const std::string& path) {
  struct stat st;
  // A dangling link gives false, so callers that test an optional file first skip it instead of
  // refusing it.
  return stat(path.c_str(), &st) == 0;
}

std::string dist_project_root(const std::string& dist_dir) {
  // One step up for each of index, lib and dist: "/p/dist/lib/index" gives "/p". A trailing slash
  // would use up one of the three steps.
  return fs::path(dist_dir).parent_path().parent_path().parent_path().string();
}

OpenedEntry::~OpenedEntry() {
  // A handle that was moved from holds -1, so the descriptor is closed once, by its last holder.
  if (fd_ >= 0) close(fd_);
}

namespace {

// Where the opened file itself lies, whatever name led to it.
bool opened_inside(int fd, const std::string& root) {
  std::error_code ec;
  // The kernel reports the opened file's path with links resolved, so the root must be resolved
  // too before the texts can be compared.
  const std::string real_root = fs::canonical(root, ec).string();
  if (ec) return false;
  const std::string real_path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
  if (ec) return false;
  // The test below expects a slash right after the root's text, which "/" already ends with, so it
  // would turn down "/etc".
  if (real_root == "/") return true;
  // For the root "/p/app", "/p/app/lib" passes. "/p/app2/x" fails at the "2", and the root itself
  // fails for being no longer than the root.
  return real_path.size() > real_root.size() && real_path.compare(0, real_root.size(), real_root) == 0 &&
         real_path[real_root.size()] == '/';
}

Result<OpenedEntry> refuse_entry(const std::string& path, std::string_view kind_name) {
  print_error_string(utf8_lossy(path) + " is not " + std::string(kind_name) +
                     " inside the project \xE2\x80\x94 not publishing it");
  return Error("project file outside the project");
}

Result<OpenedEntry> checked_entry(int fd, const struct stat& status, const std::string& path, const std::string& root,
                                  std::string_view kind_name) {
  // Takes over fd before the check, so a refusal closes it as well.
  OpenedEntry entry(fd, status);
  if (!opened_inside(fd, root)) return refuse_entry(path, kind_name);
  return entry;
}

}  // namespace

Result<OpenedEntry> open_project_file(const std::string& path, const std::string& root) {
  // Found first without being opened, so a link to a device never opens it;
  // then that very file is opened for reading through its descriptor.
  const int found = open(path.c_str(), O_PATH | O_CLOEXEC);
  if (found < 0) return refuse_entry(path, "a regular file");
  // Keeps the O_PATH descriptor open until its /proc/self/fd name has been opened for reading, and
  // closes it on each return. Its status is not used.
  const OpenedEntry place(found, {});
  struct stat found_status {};
  if (fstat(found, &found_status) != 0 || !S_ISREG(found_status.st_mode)) return refuse_entry(path, "a regular file");
  struct stat status {};
  // No size bound: the file is copied, never held whole.
  auto fd = open_regular_file("/proc/self/fd/" + std::to_string(found), status, std::numeric_limits<uint64_t>::max());
  if (!fd) return refuse_entry(path, "a regular file");
  return checked_entry(*fd, status, path, root, "a regular file");
}

Result<OpenedEntry> open_project_folder(const std::string& path, const std::string& root) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  struct stat status {};
  if (fd < 0) return refuse_entry(path, "a folder");
  // O_DIRECTORY has already turned down anything but a folder. No handle owns fd yet, so this
  // failure closes it by hand.
  if (fstat(fd, &status) != 0) {
    close(fd);
    return refuse_entry(path, "a folder");
  }
  return checked_entry(fd, status, path, root, "a folder");
}

namespace {

// Reads from the descriptor's current position, so the handle must not have been read from before.
// Once dst is open, each return passes it to close_written together with the outcome so far.
Status copy_opened_bytes(const OpenedEntry& file, const std::string& dst) {
  // Drops the file type bits and keeps the permission, set-id and sticky bits.
  const mode_t mode = file.status().st_mode & 07777;
  const int out = open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (out < 0) return os_error(errno);
  // The source's own bits, not the umask's, as a plain copy keeps them.
  if (fchmod(out, mode) != 0) return close_written(out, os_error(errno));
  char buf[65536];
  for (;;) {
    const ssize_t got = read(file.fd(), buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return close_written(out, os_error(errno));
    if (got == 0) break;
    if (Status written = write_all(out, std::string_view(buf, static_cast<size_t>(got))); !written)
      return close_written(out, std::move(written));
  }
  return close_written(out, {});
}

}  // namespace

Status copy_opened_file(const OpenedEntry& file, const std::string& dst) {
  Status copied = copy_opened_bytes(file, dst);
  if (!copied) return file_error("copying to", dst, copied.error());
  return {};
}

Status copy_project_file(const std::string& src, const std::string& root, const std::string& dst) {
  auto opened = open_project_file(src, root);
  if (!opened) return std::move(opened).error();
  return copy_opened_file(*opened, dst);
}

}  // namespace brixel
