/*
 * Publishes the finished bundles to one wiki page by running the wiki tool once for each step. The
 * brief and the renders are staged first, then the viewer is uploaded, and a failure in either
 * ends the command. The source bundle, the brief, the renders and the page's metadata follow in
 * that order, and a failure there only prints a hint. Setting the metadata is a read, change and
 * write: the page is fetched, its metadata merged with the authors and the result sent back from a
 * file.
 */
#include "cli/export/wiki_publish.h"

#include <array>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string_view>

#include "cli/export/export_wiki_files.h"
#include "cli/output/status_line.h"
#include "common/file_write.h"
#include "common/process.h"
#include "common/utf8.h"

namespace brixel {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr const char* kWikiTool = "velk-wiki";

// The file name serves twice: it is looked up in the dist folder and then names the staged copy.
// The type is passed on as --asset-type.
struct DistAsset {
  std::string_view file;
  std::string_view type;
  std::string_view caption;
};

// Uploads follow this order. A render that the build did not make is passed over, both in staging
// and in uploading.
constexpr std::array<DistAsset, 5> kDistAssets = {{
    {"3d.glb", "glb", "Full 3D model \xE2\x80\x94 opens in any glTF viewer"},
    {"3d.png", "screenshot", "Top-down 3D render"},
    {"pcb.png", "screenshot", "PCB layout \xE2\x80\x94 copper, silkscreen, drill"},
    {"pcb.svg", "file", "PCB layout (vector SVG)"},
    {"schematic.svg", "file", "Circuit schematic"},
}};

// The shared start of each upload. Callers append their own options after the file.
std::vector<std::string> upload_command(const std::string& page, std::string_view type, const std::string& file) {
  return {kWikiTool, "asset", "upload", page, "--asset-type", std::string(type), "--file", file};
}

// Each text is one argument of its own: captions and labels come from the
// command line and the project, and never pass through a shell.
bool run_wiki(std::vector<std::string> argv) {
  auto status = run_with_terminal(std::move(argv), "");
  // A tool that did not start and one that exited non-zero both give false. Callers that must tell
  // them apart use run_with_terminal directly.
  return status && status->success();
}

void add_caption_and_changelog(std::vector<std::string>& argv, std::string caption, std::string changelog) {
  argv.push_back("--caption");
  argv.push_back(std::move(caption));
  argv.push_back("--changelog");
  argv.push_back(std::move(changelog));
}

// The brief and the renders reach the wiki as private copies in the run's
// folder, each staged from the descriptor its check opened: the tool reads
// the copy, never the project's name, which could be swapped for a link
// after the check. All are staged before anything is uploaded; the dist's
// renders keep their names, so the copies' folder stands for the dist.
struct StagedUploads {
  std::string brief;  // empty without plan.md
  std::string dist_dir;
};

Result<StagedUploads> stage_uploaded_files(const WikiBundles& bundles) {
  StagedUploads staged{"", bundles.work_dir + "/upload"};
  if (auto made = create_folders(staged.dist_dir); !made) return std::move(made).error();
  const std::string plan = bundles.project_dir + "/plan.md";
  // Without a plan.md the brief stays empty, which later skips its upload. One that exists but
  // leads out of the project fails the staging.
  if (path_exists(plan)) {
    staged.brief = staged.dist_dir + "/plan.md";
    if (auto copied = copy_project_file(plan, bundles.project_dir, staged.brief); !copied)
      return std::move(copied).error();
  }
  // The renders are checked against the root derived from the dist path, not against project_dir.
  // For "/p/dist/lib/index", a render linked to a file elsewhere under "/p" passes, and one linked
  // outside it stops the publishing before any upload.
  const std::string dist_root = dist_project_root(bundles.dist_dir);
  for (const DistAsset& asset : kDistAssets) {
    const std::string file = bundles.dist_dir + "/" + std::string(asset.file);
    if (!path_exists(file)) continue;
    if (auto copied = copy_project_file(file, dist_root, staged.dist_dir + "/" + std::string(asset.file)); !copied)
      return std::move(copied).error();
  }
  return staged;
}

}  // namespace

std::string default_display_name() { return "tscircuit board"; }

std::string lossy_display_name(const std::string& folder_name) { return utf8_lossy(folder_name); }

std::string project_display_name(const std::string& project_dir) {
  const std::string name = fs::path(project_dir).filename().string();
  // "/p/board" gives "board". A path that ends in a slash, or is just "/", has an empty last part
  // and gives the default name.
  return name.empty() ? default_display_name() : lossy_display_name(name);
}

// The metadata is JSON text held in a string inside the page's JSON, so it is parsed separately. A
// page whose metadata is {"a":1}, with the author "x", gives an object with both "a" and
// "authored_with": ["x"]. Only page output that is not JSON is an error.
Result<std::string> authored_with_metadata(const std::string& page_get_output,
                                           const std::vector<std::string>& authors) {
  json page;
  try {
    page = json::parse(page_get_output);
  } catch (const json::exception& e) {
    return Error("page get returned non-JSON", {e.what()});
  }
  std::string text = "{}";
  const json::json_pointer pointer("/page/metadata");
  // Metadata that is missing or not a string leaves the "{}" above, so the result then holds the
  // authors alone.
  if (page.contains(pointer) && page.at(pointer).is_string()) text = page.at(pointer).get<std::string>();
  // With exceptions turned off, broken text gives a discarded value. That is not an object, so it
  // is replaced by an empty one, as an array or a number would be.
  json metadata = json::parse(text, nullptr, false);
  if (!metadata.is_object()) metadata = json::object();
  // Replaces an earlier list of authors instead of adding to it; the other keys stay.
  metadata["authored_with"] = authors;
  return metadata.dump(2);
}

Status set_authored_with(const std::string& page, const std::vector<std::string>& authors,
                         const std::string& work_dir) {
  SpawnOptions options;
  options.argv = {kWikiTool, "page", "get", page};
  options.in = Stdio::Inherit;
  // This run is captured instead of streamed: its output is the JSON to parse, and its error text
  // goes into the message on failure.
  options.out = Stdio::Pipe;
  options.err = Stdio::Pipe;
  auto got = run_capture(options);
  if (!got) return std::move(got).error().context("velk-wiki page get failed");
  if (!got->status.success()) return Error("velk-wiki page get failed: " + utf8_lossy(got->err));

  auto body = authored_with_metadata(got->out, authors);
  if (!body) return std::move(body).error();
  const std::string body_name = "brixel-authored-with.json";
  const std::string body_path = export_temp_folder() + "/" + body_name;
  // Written with its final mode inside the work folder and then renamed, so the shared folder does
  // not show a half-written file.
  if (auto written = write_file(work_dir + "/" + body_name, *body, 0600); !written) return written;
  auto placed = move_into_place(work_dir + "/" + body_name, body_path);
  if (!placed) return std::move(placed).error();
  // Returned as a plain error, where place_file would print an "ERROR:" line: the caller reports
  // this failure as a hint and carries on.
  if (*placed == Placed::Foreign) return Error(utf8_lossy(body_path) + " belongs to another user");

  // The body holds the whole merged object, not just the authors, so the keys read from the page
  // are sent back with it.
  auto status = run_with_terminal({kWikiTool, "page", "edit", page, "--field", "metadata", "--body-md", body_path,
                                   "--changelog", "Set metadata.authored_with from brixel export-wiki"},
                                  "");
  if (!status) return std::move(status).error().context("velk-wiki page edit failed to spawn");
  if (!status->success()) return Error("velk-wiki page edit exited non-zero");
  return {};
}

// Given the staging folder, not the dist itself. A failed upload is reported and the loop goes on
// to the next render.
void upload_dist_assets(const std::string& dist_dir, const std::string& page) {
  for (const DistAsset& asset : kDistAssets) {
    const std::string file = dist_dir + "/" + std::string(asset.file);
    if (!path_exists(file)) continue;
    auto argv = upload_command(page, asset.type, file);
    add_caption_and_changelog(argv, std::string(asset.caption),
                              "dist/" + std::string(asset.file) + " from brixel build");
    const std::string what = std::string(asset.file) + " (" + std::string(asset.type) + ")";
    if (run_wiki(std::move(argv)))
      print_ok_string("uploaded " + what);
    else
      print_hint_string("could not upload " + std::string(asset.file) + " as " + std::string(asset.type) +
                        " (non-fatal)");
  }
}

Status publish_to_wiki(const ExportWikiArgs& args, const WikiBundles& bundles) {
  // Returns before anything is staged or the wiki tool is run, so both tarballs are left where
  // they were placed.
  if (args.no_upload) {
    print_hint_string("--no-upload set; viewer bundle at " + utf8_lossy(bundles.viewer_tarball) +
                      ", source bundle at " + utf8_lossy(bundles.source_tarball));
    return {};
  }

  // Comes before the first upload, so a refused file leaves the page untouched.
  auto staged = stage_uploaded_files(bundles);
  if (!staged) return std::move(staged).error();
  const std::string page = args.page_type + "/" + args.slug;
  const std::string name = project_display_name(bundles.project_dir);

  auto viewer = upload_command(page, "tsci-viewer", bundles.viewer_tarball);
  viewer.push_back("--label");
  viewer.push_back(args.label);
  add_caption_and_changelog(viewer,
                            args.caption ? *args.caption
                                         : "Interactive viewer for " + name +
                                               " \xE2\x80\x94 orbit, Inspect, Measure, Walkthrough, Nets x-ray.",
                            "tsci-viewer bundle for " + name);
  // Run directly instead of through run_wiki, because a tool that cannot start gets its own
  // advice. It goes ahead of the other uploads, whose hint on failure says that the viewer is
  // already published.
  auto viewer_status = run_with_terminal(std::move(viewer), "");
  if (!viewer_status)
    return std::move(viewer_status)
        .error()
        .context("failed to invoke velk-wiki \xE2\x80\x94 is it installed and on PATH?");
  if (!viewer_status->success()) return Error("velk-wiki upload failed");

  auto source = upload_command(page, "file", bundles.source_tarball);
  add_caption_and_changelog(
      source,
      "Source for " + name +
          " \xE2\x80\x94 full tscircuit project (lib/, package.json, walkthrough.json, plan.md if present). "
          "Untar and `bun install && bunx tsci build` to recreate.",
      "source bundle for " + name);
  // From here on no failure changes the result: the viewer is up, so the command ends with
  // success.
  if (run_wiki(std::move(source)))
    print_ok("source bundle uploaded");
  else
    print_hint(
        "source-bundle upload failed; viewer bundle is published. Run `velk-wiki asset upload "
        "<page>/<slug> --asset-type file --file <path>` to retry.");

  if (!staged->brief.empty()) {
    auto brief = upload_command(page, "file", staged->brief);
    add_caption_and_changelog(
        brief, "Original design brief / plan for " + name + " \xE2\x80\x94 the prompt the project was authored from.",
        "plan.md / design brief for " + name);
    if (run_wiki(std::move(brief)))
      print_ok("plan.md uploaded");
    else
      print_hint("plan.md upload failed (non-fatal)");
  }

  upload_dist_assets(staged->dist_dir, page);

  // Without authors on the command line the list is "tscircuit" and "brixel", shown below as
  // "tscircuit, brixel".
  const std::vector<std::string> authors =
      args.authored_with.empty() ? std::vector<std::string>{"tscircuit", "brixel"} : args.authored_with;
  if (auto set = set_authored_with(page, authors, bundles.work_dir); set) {
    std::string joined;
    for (size_t i = 0; i < authors.size(); ++i) joined += (i ? ", " : "") + authors[i];
    print_ok_string("set authored_with: [" + joined + "] on " + page);
  } else {
    print_hint_string("could not set metadata.authored_with on " + page + ": " + set.error().message +
                      ". Patch manually with `velk-wiki page publish " + page + " --authored-with <slug>...`");
  }

  // Also printed when one of the optional steps failed; their hints stand above it.
  print_ok_string("published " + name + " to " + page + " (label: " + args.label + ")");
  return {};
}

}  // namespace brixel
