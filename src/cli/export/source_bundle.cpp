#include "cli/export/source_bundle.h"

#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "cli/export/export_wiki_files.h"

namespace brixel {

namespace fs = std::filesystem;

namespace {

// No .npmrc: npm keeps registry tokens there, and the bundle is published.
constexpr std::array<std::string_view, 7> kProjectFiles = {
    "package.json", "tscircuit.config.json", "tsconfig.json", "walkthrough.json",
    "plan.md",      "PLAN.md",               "README.md"};

constexpr std::string_view kNpmSettings = ".npmrc";

}  // namespace

Status copy_dir_recursive(const std::string& src, const std::string& dst) {
  if (auto made = make_folders(dst); !made) return made;
  std::error_code ec;
  fs::directory_iterator it(src, ec);
  if (ec) return Error(os_error_text(ec.value()));
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return Error(os_error_text(ec.value()));
    const fs::file_status kind = it->symlink_status(ec);
    if (ec) return Error(os_error_text(ec.value()));
    if (it->path().filename() == kNpmSettings) continue;
    const std::string from = it->path().string();
    const std::string to = (fs::path(dst) / it->path().filename()).string();
    if (fs::is_regular_file(kind)) {
      if (auto copied = copy_file_over(from, to); !copied) return copied;
    } else if (fs::is_directory(kind)) {
      if (auto copied = copy_dir_recursive(from, to); !copied) return copied;
    }
  }
  if (ec) return Error(os_error_text(ec.value()));
  return {};
}

Result<std::string> build_source_bundle(const std::string& project_dir, const std::string& slug,
                                        const std::string& work) {
  const std::string folder = work + "/source";
  if (auto made = make_folders(folder); !made) return std::move(made).error();

  const std::string lib = project_dir + "/lib";
  struct stat st;
  if (stat(lib.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    // Links inside it are left out; lib itself may not lead out of the project.
    if (auto inside = check_folder_inside_project(lib, project_dir); !inside) return std::move(inside).error();
    if (auto copied = copy_dir_recursive(lib, folder + "/lib"); !copied) return std::move(copied).error();
  }
  for (std::string_view name : kProjectFiles) {
    const std::string from = project_dir + "/" + std::string(name);
    if (!path_exists(from)) continue;
    if (auto copied = copy_project_file(from, project_dir, folder + "/" + std::string(name)); !copied)
      return std::move(copied).error();
  }

  const std::string tarball_name = slug + "-source.tar.gz";
  const std::string packed = work + "/" + tarball_name;
  auto status = run_with_terminal({"tar", "-czf", packed, "-C", folder, "."}, "");
  if (!status) return std::move(status).error().context("failed to invoke tar for source bundle");
  if (!status->success()) return Error("source-bundle tar failed (" + exit_words(*status) + ")");
  if (auto hidden = make_private(packed); !hidden) return std::move(hidden).error();
  const std::string tarball = export_temp_folder() + "/" + tarball_name;
  if (auto placed = place_file(packed, tarball); !placed) return std::move(placed).error();
  return tarball;
}

}  // namespace brixel
