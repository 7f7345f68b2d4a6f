/*
 * Builds a static viewer bundle and a source bundle for one project and hands both to
 * publish_to_wiki. run_export_wiki sets the order: choose the dist folder, build when asked, pick
 * or re-bake the model, stage the files, pack them, publish. A re-baked model and the viewer
 * tarball are first written in the run's own work folder and then put in the temporary folder by
 * place_file, so tools never write directly to the final names. The dist may come from another
 * copy of the project, which is why project_dir and dist_dir travel side by side and must not be
 * mixed up.
 */
#include "cli/export/export_wiki.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/board/walkthrough_fresh.h"
#include "cli/export/export_wiki_files.h"
#include "cli/export/source_bundle.h"
#include "cli/export/static_export.h"
#include "cli/export/wiki_publish.h"
#include "cli/output/status_line.h"
#include "common/embedded_assets.h"
#include "common/file_read.h"
#include "common/file_write.h"
#include "common/process.h"
#include "common/project_layout.h"
#include "common/utf8.h"

namespace brixel {

namespace fs = std::filesystem;

namespace {

// Relative to the home folder. choose_dist looks in all of them, so the order matters only between
// copies with equal times.
constexpr std::array<std::string_view, 3> kFallbackBases = {"project/brixel-projects", "project/brixel/examples",
                                                            "project/tscircuit-projects"};

// 95 * 1024 * 1024 bytes. Passing it only prints a hint; the export goes on.
constexpr uint64_t kWikiUploadCapHint = 99614720;  // 95 MB

// Embedded files of the bundle, in staging order after index.html.
constexpr std::array<std::string_view, 5> kBundleAssets = {"js/velk-3d-viewer.min.js", "js/tscircuit-alphabet.js",
                                                           "js/environmentSpecular.env", "velk.css", "favicon.svg"};

// Gives back the same pointer, not a copy, or null when the value is unset, empty or not valid
// UTF-8.
const char* usable_home(const char* home) { return (home && *home && is_valid_utf8(home)) ? home : nullptr; }

// The lookup comes first, so a name that is not embedded fails before the target is touched.
Status write_embedded(std::string_view name, const std::string& path) {
  auto bytes = embedded_asset(name);
  if (!bytes) return Error("embedded file " + std::string(name) + " is missing from this build");
  return write_file(path, *bytes);
}

// Fills the staging folder and stops at the first error. The model and circuit.json are required,
// while the two SVGs and walkthrough.json are skipped when absent.
Status stage_bundle(const std::string& staging, const std::string& glb, const std::string& dist_dir,
                    const std::string& project_dir) {
  // Has to be first: index.html and the assets below are written into these folders.
  if (auto made = create_folders(staging + "/js"); !made) return made;
  if (auto written = write_file(staging + "/index.html", static_index_html()); !written) return written;
  for (std::string_view name : kBundleAssets) {
    const std::string target = staging + "/" + std::string(name);
    Status written = name == "velk.css" ? write_wiki_css(target) : write_embedded(name, target);
    if (!written) return written;
  }
  // The dist's files (and its model, unless re-baked into the temporary
  // folder) come from the dist's project, walkthrough.json from this one.
  const std::string dist_glb = dist_dir + "/" + kBoardGlb;
  const std::string dist_root = dist_project_root(dist_dir);
  // A plain text comparison, which works because glb_to_stage builds the dist path in just this
  // way. Change both together, or the dist's own model would be copied as if it were a re-baked
  // one.
  Status glb_copied = glb == dist_glb ? copy_project_file(glb, dist_root, staging + "/3d.glb")
                                      : copy_file_over(glb, staging + "/3d.glb");
  if (!glb_copied) return glb_copied;
  if (auto copied = copy_project_file(dist_dir + "/" + kCircuitJson, dist_root, staging + "/circuit.json"); !copied)
    return copied;
  for (std::string_view svg : {kPcbSvg, kSchematicSvg}) {
    const std::string from = dist_dir + "/" + std::string(svg);
    // A dist built without drawings can still be staged.
    if (!path_exists(from)) continue;
    if (auto copied = copy_project_file(from, dist_root, staging + "/" + std::string(svg)); !copied) return copied;
  }
  const std::string walkthrough = project_dir + "/walkthrough.json";
  if (path_exists(walkthrough)) {
    if (auto copied = copy_project_file(walkthrough, project_dir, staging + "/walkthrough.json"); !copied)
      return copied;
  }
  return {};
}

// The re-bake script of the home cache: the program's own copy, put in place
// when it is missing or differs.
Status place_rebake_script(const std::string& path) {
  const std::string_view wanted = embedded_text("rebake-glb.mjs").value_or("");
  // A script that is not embedded and an empty one are treated alike, so a cached copy is not
  // overwritten with nothing.
  if (wanted.empty()) return Error("no re-bake script in this build");
  if (auto made = create_folders(fs::path(path).parent_path().string()); !made) return made;
  return write_file(path, wanted);
}

// An unreadable or missing file counts as different, which makes the caller write it anew.
bool same_file_text(const std::string& path, std::string_view text) {
  auto have = read_file_bytes(path);
  return have && *have == text;
}

// Both ends are allowed: 64 and 16384 pass, 63 does not. No value means no re-bake and passes too.
Status check_texture_resolution(std::optional<uint32_t> resolution) {
  if (resolution && (*resolution < 64 || *resolution > 16384))
    return Error("--texture-resolution must be in [64, 16384], got " + std::to_string(*resolution));
  return {};
}

// The GLB to stage: the dist's own, or one re-baked at the given resolution
// (checked already). bun writes the re-bake into the work folder; it then
// moves to its place in the temporary folder.
Result<std::string> glb_to_stage(const std::string& dist_dir, std::optional<uint32_t> resolution,
                                 const std::string& temp, const std::string& work) {
  const std::string dist_glb = dist_dir + "/" + kBoardGlb;
  // Without a resolution neither the home folder nor bun is needed.
  if (!resolution) return dist_glb;
  const char* raw_home = std::getenv("HOME");
  const char* home = usable_home(raw_home);
  if (!home) return home_not_set_error(raw_home);

  const std::string script = std::string(home) + "/.cache/brixel/rebake-glb.mjs";
  const std::string_view wanted = embedded_text("rebake-glb.mjs").value_or("");
  // A failed write is no error by itself: the check below asks only whether a script is there, so
  // a copy already in the cache is still used.
  if (!same_file_text(script, wanted)) (void)place_rebake_script(script);
  if (!path_exists(script)) {
    print_hint_string(
        "no rebake-glb.mjs in cache; run `brixel start` once to populate it. Falling back to 1024-px GLB at " +
        utf8_lossy(dist_glb));
    return dist_glb;
  }

  // The root of the dist's project, which differs from the exported project's when a fallback was
  // chosen. bun runs there and finds its packages there.
  const fs::path root = dist_project_root(dist_dir);
  if (root.empty()) return Error("can't locate project root from dist path");
  print_ok_string("rebaking GLB at " + std::to_string(*resolution) + "-px texture (~75 s first bake)");

  // The resolution is part of the name: 2048 gives "brixel-rebake-2048.glb", so bakes of different
  // sizes do not replace each other.
  const std::string name = "brixel-rebake-" + std::to_string(*resolution) + ".glb";
  const std::string written = work + "/" + name;
  const std::string output = temp + "/" + name;
  // The model is the board's own: only its owner reads it, in a shared
  // temporary folder too. bun writes over this empty file and keeps its mode.
  if (auto made = write_file(written, "", 0600); !made) return std::move(made).error();
  SpawnOptions options;
  // The script sits outside any node_modules tree: bun would fetch the
  // converter from the registry on its own. Resolve it from the project's
  // node_modules instead and never install anything.
  options.argv = {"bun", "--no-install", script, dist_dir + "/" + kCircuitJson, written, std::to_string(*resolution)};
  options.cwd = root.string();
  // The project's folder goes in front of an inherited NODE_PATH and so is searched first: an old
  // value "/a" gives "<root>/node_modules:/a".
  std::string node_path = (root / "node_modules").string();
  if (const char* old = std::getenv("NODE_PATH"); old && *old) node_path += std::string(":") + old;
  options.env.emplace_back("NODE_PATH", node_path);
  int spawn_errno = 0;
  auto status = run_with_terminal(std::move(options), &spawn_errno);
  // A set spawn_errno means that bun never started, and only then is the context about invoking it
  // added. Other failures without a status pass on unchanged.
  if (!status && spawn_errno) return std::move(status).error().context("failed to invoke `bun rebake-glb.mjs`");
  if (!status) return std::move(status).error();
  // A re-bake that ran and failed does not end the export; the dist's model is staged in its
  // place.
  if (!status->success()) {
    print_hint("rebake failed; falling back to dist GLB");
    return dist_glb;
  }
  // Only a finished bake gets here, so a failed one leaves no partial model under the output name.
  if (auto placed = place_file(written, output); !placed) return std::move(placed).error();
  return output;
}

}  // namespace

// Needs the raw value of the variable: usable_home returns null for an unset and for a rejected
// one, and the detail text could not tell them apart.
Error home_not_set_error(const char* home) {
  return Error("$HOME not set",
               {home ? "environment variable was not valid unicode" : "environment variable not found"});
}

std::optional<fs::file_time_type> circuit_json_mtime(const std::string& dist_dir) {
  std::error_code ec;
  auto time = fs::last_write_time(fs::path(dist_dir) / kCircuitJson, ec);
  if (ec) return std::nullopt;
  return time;
}

DistChoice choose_dist(const std::string& project_dir, bool rebuild, const char* home) {
  const std::string in_place = build_folder(project_dir);
  // A rebuild stays with the project's own folder even when it is empty, because the build is
  // about to fill it.
  if (path_exists(in_place + "/" + kCircuitJson) || rebuild) return {in_place, false};
  home = usable_home(home);
  const fs::path project(project_dir);
  // Copies are matched by folder name alone: "/w/blinky" is looked for as "blinky" under each
  // base.
  const std::string name = project.has_filename() ? utf8_lossy(project.filename().string()) : std::string();
  if (!home) return {in_place, false};

  std::vector<std::string> candidates;
  for (std::string_view base : kFallbackBases) {
    std::string candidate = build_folder(std::string(home) + "/" + std::string(base) + "/" + name);
    if (!path_exists(candidate + "/" + kCircuitJson)) continue;
    std::error_code ec;
    // The project may itself lie under a base, perhaps reached through a link; that candidate is
    // the folder just found without circuit.json. When the comparison fails, equivalent gives
    // false and the candidate stays.
    if (candidate == in_place || fs::equivalent(candidate, in_place, ec)) continue;
    candidates.push_back(std::move(candidate));
  }
  if (candidates.empty()) return {in_place, false};
  std::vector<std::pair<std::optional<fs::file_time_type>, std::string>> timed;
  // std::move is only a cast here: the string is taken inside emplace_back, after
  // circuit_json_mtime has read it.
  for (auto& c : candidates) timed.emplace_back(circuit_json_mtime(c), std::move(c));
  // Unreadable times sort first; among equal times the later base wins.
  std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) {
    if (!a.first) return b.first.has_value();
    return b.first && *a.first < *b.first;
  });
  // The last element is the freshest: the times 10, unreadable and 20 sort to unreadable, 10, 20.
  // The list cannot be empty, as no candidates returned earlier.
  return {timed.back().second, true};
}

Status run_bunx_tsci_build(const std::string& project_dir) {
  // --no-install: build with the project's own tsci; never fetch a package
  // of that name from the registry and run it.
  auto status =
      run_with_terminal({"bunx", "--no-install", "tsci", "build", kBoardEntry, "--glbs", "--svgs"}, project_dir);
  if (!status) return std::move(status).error().context("failed to invoke `bunx tsci build`");
  if (!status->success()) return Error("tsci build failed (" + exit_words(*status) + ")");
  return {};
}

Status write_wiki_css(const std::string& path) { return write_embedded("velk.css", path); }

Status run_export_wiki(const ExportWikiArgs& args) {
  // The slug names folders that are emptied and removed: it must stay one
  // name of its own, not a way to the folder itself or its parent.
  if (args.slug.empty() || args.slug == "." || args.slug == ".." || args.slug.find('/') != std::string::npos) {
    print_error_string("--slug must be a single name other than \".\" and \"..\", without \"/\", got '" + args.slug +
                       "'");
    return Error("invalid slug");
  }

  char resolved[PATH_MAX];
  if (!realpath(args.project.c_str(), resolved)) {
    // A folder that is there but closed to us is found all the same.
    const bool absent = errno == ENOENT || errno == ENOTDIR;
    return Error(std::string(absent ? "project directory not found: " : "project directory cannot be opened: ") +
                     utf8_lossy(args.project),
                 {os_error_text(errno)});
  }
  const std::string project_dir = resolved;
  const std::string shown_project = utf8_lossy(project_dir);

  // Chosen once for the whole run. Under --rebuild this is the project's own folder, so the choice
  // still holds after the build.
  const DistChoice dist = choose_dist(project_dir, args.rebuild, std::getenv("HOME"));
  if (dist.fallback) {
    print_hint_string("in-place dist missing at " + utf8_lossy(build_folder(project_dir)) + "; using fallback " +
                      utf8_lossy(dist.dist_dir) +
                      " (freshest available). Pass --rebuild to force a fresh tsci build instead.");
  }

  // Hints only: a missing plan.md does not stop the export, and README.md is looked for only when
  // there is no plan.
  if (args.page_type == "molecules") {
    const bool has_plan = path_exists(project_dir + "/plan.md") || path_exists(project_dir + "/PLAN.md");
    if (!has_plan) {
      print_hint(
          "no plan.md in project root \xE2\x80\x94 molecules should ship with the original design brief so a "
          "future agent can continue the work. See ~/.claude/skills/brixel/guides/export-wiki.md \xC2\xA7plan.md.");
      if (!path_exists(project_dir + "/README.md"))
        print_hint("no README.md either \xE2\x80\x94 consider one for human-readable build instructions.");
    }
  }

  // Taken before any build. Without --rebuild it decides whether the run can go on; with it, only
  // which message is shown.
  const bool has_circuit = path_exists(dist.dist_dir + "/" + kCircuitJson);
  if (!has_circuit && !args.rebuild) {
    print_error("dist/lib/index/circuit.json not found");
    print_hint("run `bunx tsci build lib/index.tsx --glbs --svgs` first, OR re-run with --rebuild (slow)");
    return Error("missing build artifacts");
  }
  if (args.rebuild) {
    if (has_circuit)
      print_ok("--rebuild set: forcing fresh tsci build");
    else
      print_ok_string("running tsci build in " + shown_project);
    if (auto built = run_bunx_tsci_build(project_dir); !built) return built;
  } else {
    print_ok_string("using existing build artifacts at " + utf8_lossy(dist.dist_dir) + " (skip-rebuild default)");
  }

  // Comes before stage_bundle, which copies walkthrough.json into the bundle.
  ensure_walkthrough_fresh(project_dir);

  // Checked after the build, which may have just made the model. It is required for a re-bake as
  // well, since glb_to_stage can fall back to it.
  if (!path_exists(dist.dist_dir + "/" + kBoardGlb))
    return Error("dist/lib/index/3d.glb not found \xE2\x80\x94 re-run with --rebuild");

  // glb_to_stage relies on this check. Done before the work folder is made, so a refused value
  // leaves no folder behind.
  if (auto checked = check_texture_resolution(args.texture_resolution); !checked) return checked;
  const std::string temp = export_temp_folder();
  // The slug becomes part of a folder name here, which is why it was checked for "/" at the start.
  auto work = make_work_folder(temp, "brixel-export-" + args.slug + ".");
  if (!work) return std::move(work).error();

  auto glb = glb_to_stage(dist.dist_dir, args.texture_resolution, temp, *work);
  if (!glb) return std::move(glb).error();
  auto glb_size = file_size_of(*glb);
  if (!glb_size) return std::move(glb_size).error();
  print_ok_string("GLB: " + utf8_lossy(*glb) + " (" + megabytes_text(*glb_size) + " MB)");

  // The cleanup at the end names this folder "viewer" too; the two must stay the same or a
  // --no-upload run loses its viewer.
  const std::string staging = *work + "/viewer";
  if (auto staged = stage_bundle(staging, *glb, dist.dist_dir, project_dir); !staged) return staged;
  print_ok_string("staged bundle at " + utf8_lossy(staging));

  const std::string tarball_name = args.slug + "-tsci-viewer.tar.gz";
  const std::string tarball = temp + "/" + tarball_name;
  // With -C and "." the archive's names are relative to the staging folder, so index.html unpacks
  // at the top and no temporary path is stored.
  auto packed = run_with_terminal({"tar", "-czf", *work + "/" + tarball_name, "-C", staging, "."}, "");
  if (!packed) return std::move(packed).error().context("failed to invoke tar");
  if (!packed->success()) return Error("tar failed (" + exit_words(*packed) + ")");
  // The mode is set while the tarball is still in the work folder, so it does not appear in the
  // temporary folder with the mode tar gave it.
  if (auto hidden = make_private(*work + "/" + tarball_name); !hidden) return hidden;
  if (auto placed = place_file(*work + "/" + tarball_name, tarball); !placed) return placed;
  auto tarball_size = file_size_of(tarball);
  if (!tarball_size) return std::move(tarball_size).error();
  print_ok_string("tarball: " + utf8_lossy(tarball) + " (" + megabytes_text(*tarball_size) + " MB)");
  // Compares the packed size, so the staged files together may be larger. Exactly 95 MB gives no
  // hint.
  if (*tarball_size > kWikiUploadCapHint)
    print_hint("bundle is over 95 MB \xE2\x80\x94 wiki upload cap is 100 MB. consider lower texture-resolution");

  // Packs the project being exported, not the dist's project, even when the viewer shows a
  // fallback dist.
  auto source = build_source_bundle(project_dir, args.slug, *work);
  if (!source) return std::move(source).error();
  auto source_size = file_size_of(*source);
  if (!source_size) return std::move(source_size).error();
  print_ok_string("source bundle: " + utf8_lossy(*source) + " (" + megabytes_text(*source_size) + " MB)");

  // Held instead of returned at once, so that the cleanup runs after a failed publish too and the
  // caller still gets this result.
  Status published = publish_to_wiki(args, {project_dir, dist.dist_dir, tarball, *source, *work});
  // The tarballs are in place: the run's folder goes, all but the viewer a
  // --no-upload run leaves for the user to open.
  remove_work_folder(*work, args.no_upload ? "viewer" : "");
  return published;
}

}  // namespace brixel
