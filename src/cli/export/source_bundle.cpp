/*
 * Stages a project's lib/ and its listed files in the work folder, packs them with tar and moves
 * the tarball to the temporary folder. Trees are copied by two functions that call each other:
 * copy_entries lists an open folder, and copy_entry opens one entry relative to it and either
 * copies the file or descends. The first error ends the bundle, while a missing lib/ or listed
 * file is simply left out.
 */
#include "cli/export/source_bundle.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "cli/export/export_wiki_files.h"
#include "common/file_error.h"
#include "common/file_write.h"

namespace brixel {

namespace fs = std::filesystem;

namespace {

// No .npmrc: npm keeps registry tokens there, and the bundle is published.
constexpr std::array<std::string_view, 7> kProjectFiles = {
    "package.json", "tscircuit.config.json", "tsconfig.json", "walkthrough.json", "plan.md", "PLAN.md", "README.md"};

// Skipped by name at every depth of a copied tree, since the list above only governs the project's
// top folder.
constexpr std::string_view kNpmSettings = ".npmrc";

// Closes a listing opened on a duplicate of the folder's descriptor.
struct Listing {
  // Null when fdopendir failed. Otherwise closedir also closes the duplicate descriptor.
  DIR* dir;
  ~Listing() {
    if (dir) closedir(dir);
  }
};

Status copy_entries(int folder, const fs::path& src, const std::string& dst);

// One entry, judged by its own type and then opened without following a
// link: an entry swapped for a link or a special file since it was listed
// is left out like any other. `from` is its path, as errors show it.
Status copy_entry(int folder, const char* name, const fs::path& from, const std::string& to) {
  struct stat st;
  // A link is seen as a link here, matches neither branch below and reaches the final return,
  // which skips it without an error.
  if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return file_error("reading", from, errno);
  if (S_ISREG(st.st_mode)) {
    // O_NONBLOCK keeps the open from waiting should the entry have become a FIFO since the status
    // was read. ELOOP means it became a link, which is skipped.
    const int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ELOOP ? Status{} : file_error("reading", from, errno);
    // Reads the status again from the opened file, so the type test and the copied mode describe
    // what will really be read.
    if (fstat(fd, &st) != 0) {
      const int err = errno;
      close(fd);
      return file_error("reading", from, err);
    }
    const OpenedEntry file(fd, st);
    if (!S_ISREG(st.st_mode)) return {};
    return copy_opened_file(file, to);
  }
  if (S_ISDIR(st.st_mode)) {
    const int fd = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // Either error means that the entry is no longer a real folder, so it is skipped like a link.
    if (fd < 0) return errno == ELOOP || errno == ENOTDIR ? Status{} : file_error("reading folder", from, errno);
    const OpenedEntry sub(fd, st);
    // The folder and its listing stay open while the levels below are copied, so a tree holds two
    // descriptors for each level of depth.
    return copy_entries(sub.fd(), from, to);
  }
  return {};
}

Status copy_entries(int folder, const fs::path& src, const std::string& dst) {
  // Comes before the listing, so an empty folder also appears in the copy.
  if (auto made = create_folders(dst); !made) return made;
  // closedir closes the descriptor it was given, and folder is still needed for openat and belongs
  // to the caller. The duplicate shares its read position, so folder must come here not yet
  // listed.
  const int listed = dup(folder);
  if (listed < 0) return file_error("reading folder", src, errno);
  Listing listing{fdopendir(listed)};
  if (!listing.dir) {
    const int err = errno;
    // After a failed fdopendir the descriptor is still ours to close.
    close(listed);
    return file_error("reading folder", src, err);
  }
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared on each turn because copying an entry may leave a value in it.
    errno = 0;
    const dirent* entry = readdir(listing.dir);
    if (!entry) break;
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || name == kNpmSettings) continue;
    if (auto copied = copy_entry(folder, entry->d_name, src / entry->d_name, (fs::path(dst) / entry->d_name).string());
        !copied)
      return copied;
  }
  if (errno != 0) return file_error("reading folder", src, errno);
  return {};
}

}  // namespace

Status copy_dir_recursive(const OpenedEntry& src, const std::string& src_path, const std::string& dst) {
  return copy_entries(src.fd(), src_path, dst);
}

Status copy_dir_recursive(const std::string& src, const std::string& dst) {
  // Without O_NOFOLLOW, src itself may be a link to a folder; only the entries below it are held
  // to the stricter rule.
  const int fd = open(src.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return file_error("reading folder", src, errno);
  const OpenedEntry folder(fd, {});
  return copy_entries(folder.fd(), src, dst);
}

Result<std::string> build_source_bundle(const std::string& project_dir, const std::string& slug,
                                        const std::string& work) {
  const std::string folder = work + "/source";
  if (auto made = create_folders(folder); !made) return std::move(made).error();

  const std::string lib = project_dir + "/lib";
  struct stat st;
  if (stat(lib.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    // Links inside it are left out; lib itself may not lead out of the
    // project, and is packed from the folder that check opened.
    auto opened = open_project_folder(lib, project_dir);
    if (!opened) return std::move(opened).error();
    if (auto copied = copy_dir_recursive(*opened, lib, folder + "/lib"); !copied) return std::move(copied).error();
  }
  for (std::string_view name : kProjectFiles) {
    const std::string from = project_dir + "/" + std::string(name);
    if (!path_exists(from)) continue;
    if (auto copied = copy_project_file(from, project_dir, folder + "/" + std::string(name)); !copied)
      return std::move(copied).error();
  }

  const std::string tarball_name = slug + "-source.tar.gz";
  const std::string packed = work + "/" + tarball_name;
  // With -C and ".", member names start at the staged folder, so unpacking does not recreate the
  // work folder's path.
  auto status = run_with_terminal({"tar", "-czf", packed, "-C", folder, "."}, "");
  if (!status) return std::move(status).error().context("failed to invoke tar for source bundle");
  if (!status->success()) return Error("source-bundle tar failed (" + exit_words(*status) + ")");
  // Done before the move, so the tarball does not appear in the shared folder with a wider mode.
  if (auto hidden = make_private(packed); !hidden) return std::move(hidden).error();
  const std::string tarball = export_temp_folder() + "/" + tarball_name;
  if (auto placed = place_file(packed, tarball); !placed) return std::move(placed).error();
  return tarball;
}

}  // namespace brixel
