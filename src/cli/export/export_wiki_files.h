// File and process helpers shared by the steps of `export-wiki`: the
// temporary folder, fresh staging folders, copies, sizes and tools whose
// output is streamed to the terminal.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/process.h"

namespace brixel {

// TMPDIR when set and not empty, else "/tmp"; read anew on every call.
std::string export_temp_folder();

// Bytes as megabytes of 1,048,576 with one decimal: "5.5".
std::string megabytes_text(uint64_t bytes);

// "exit 2" for an exit code, "signal 9" for a child ended by a signal: the
// words inside the "(...)" of a failed tool's message.
std::string exit_words(const ExitStatus& status);

// Runs a tool with the terminal's input and waits for it. Its output is
// streamed to ours line by line with its controls shown, colours kept (it
// may print the project's text: a build's, a file name). A start failure
// leaves its errno in *spawn_errno and returns the system error.
Result<ExitStatus> run_with_terminal(std::vector<std::string> argv, const std::string& cwd, int* spawn_errno = nullptr);
// The same with the run's other options (its environment) as given.
Result<ExitStatus> run_with_terminal(SpawnOptions options, int* spawn_errno = nullptr);

// One run's private folder in the temporary folder: <temp>/<prefix>XXXXXX,
// made by mkdtemp (0700), the temporary folder and its ancestors first when
// missing. Everything of the run is written inside it, so nobody else can
// read the sources or plant a link where we write. Folders of earlier runs
// with the same prefix that this user owns are removed first: a run
// replaces the last one's files instead of piling up copies.
Result<std::string> make_work_folder(const std::string& temp, const std::string& prefix);

// Removes a run's private folder once its results are in place; an entry
// named `keep` (when not empty) stays, and with it the folder.
void remove_work_folder(const std::string& work, const std::string& keep);

// Leaves a file readable and writable by its owner only (0600): the
// tarballs hold the project's sources.
Status make_private(const std::string& path);

// Moves a file written in the work folder to its documented place in the
// shared temporary folder. A link or file of ours there is replaced (rename
// never follows a link); an entry that another user owns is left alone and
// gives Foreign: in a shared folder it would receive our data, or be
// swapped for a link once checked.
enum class Placed { Moved, Foreign };
Result<Placed> move_into_place(const std::string& from, const std::string& to);
// move_into_place for a file the command cannot do without: Foreign prints
// an "ERROR:" line naming the entry and a hint, and fails the command.
Status place_file(const std::string& from, const std::string& to);

// Copies a file's content and permission bits (following links), replacing dst.
Status copy_file_over(const std::string& src, const std::string& dst);

// Size of a file in bytes, following links.
Result<uint64_t> file_size_of(const std::string& path);

// True when the path's status can be read (following links).
bool path_exists(const std::string& path);

// The folder that holds a dist folder (<root>/dist/lib/index); empty when
// the path has no such ancestor.
std::string dist_project_root(const std::string& dist_dir);

// A project file or folder opened for staging; closed with this handle.
class OpenedEntry {
 public:
  OpenedEntry(int fd, const struct stat& status) : fd_(fd), status_(status) {}
  OpenedEntry(OpenedEntry&& other) noexcept : fd_(std::exchange(other.fd_, -1)), status_(other.status_) {}
  OpenedEntry(const OpenedEntry&) = delete;
  OpenedEntry& operator=(const OpenedEntry&) = delete;
  OpenedEntry& operator=(OpenedEntry&&) = delete;
  ~OpenedEntry();
  int fd() const { return fd_; }
  const struct stat& status() const { return status_; }

 private:
  int fd_;
  struct stat status_;
};

// A project file bound for a bundle or the wiki must be a regular file
// whose real place lies inside root (a link inside the project is fine): a
// link out of it would publish whatever lies there. The check is made on
// the opened file, and what is staged is read from that descriptor, so a
// name swapped for a link after the check publishes nothing new.
// Otherwise prints one "ERROR:" line naming the file and fails.
Result<OpenedEntry> open_project_file(const std::string& path, const std::string& root);
// The same for a folder that is packed whole (the project's lib/).
Result<OpenedEntry> open_project_folder(const std::string& path, const std::string& root);
// The opened file's bytes and permission bits, written to dst (replacing it).
Status copy_opened_file(const OpenedEntry& file, const std::string& dst);
// Both steps: a project file staged from the descriptor its check opened.
Status copy_project_file(const std::string& src, const std::string& root, const std::string& dst);

}  // namespace brixel
