/*
 * Runs the project's own tsci under bun to export one board format, then moves the result to its
 * final path. run_export first settles what it can check without a child process: the resolved
 * project folder, the entry, the output path, bun and the tsci binary. Then it deletes a leftover
 * temporary file and starts the export. tsci writes under a fixed name in the project folder, and
 * the path handed to tsci, the check after the run and the move must all agree on it. An output
 * below the project goes through move_into_project, another one through rename, with
 * move_export_output as the second try.
 */
#include "cli/export/export.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <system_error>

#include "cli/export/export_output.h"
#include "cli/output/command_text.h"
#include "cli/output/status_line.h"
#include "common/bun.h"
#include "common/element_filter.h"
#include "common/file_error.h"
#include "common/file_read.h"
#include "common/file_write.h"
#include "common/line_forward.h"
#include "common/package_name.h"
#include "common/process.h"
#include "common/project_layout.h"
#include "common/utf8.h"

namespace brixel {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// In ExportFormat order.
constexpr std::array<ExportFormatInfo, 5> kFormats = {{
    {"kicad_zip", "kicad.zip"},
    {"kicad_pcb", "kicad_pcb"},
    {"gerbers", "gerbers.zip"},
    {"step", "step"},
    {"readable-netlist", "netlist.txt"},
}};

// Ends in a dot because the extension is appended to it: Gerbers are written to
// "__brixel_export.gerbers.zip".
constexpr std::string_view kTempStem = "__brixel_export.";

// The one member read, as a scalar; null for a file that cannot be read,
// is no JSON or passes a bound, which the callers treat alike.
json read_json_file(const fs::path& path, std::string_view member) {
  JsonRead read = read_picked_file(path, pick_members({{member, &kJsonScalar}}), kProjectJsonBounds);
  return read.ok() ? std::move(read.value) : json();
}

// stat follows links, so a dangling link counts as missing. The file's own read permission is not
// tested.
bool path_readable(const fs::path& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Leads outside the folder it is joined to: absolute, or with a ".." part.
bool escapes(std::string_view name) {
  if (!name.empty() && name.front() == '/') return true;
  size_t start = 0;
  // Whole parts are compared, so "a/../b" is caught while "..a" passes. The last part has no slash
  // after it: slash becomes the size, start the size plus one, and the loop ends.
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string_view::npos) slash = name.size();
    if (name.substr(start, slash - start) == "..") return true;
    start = slash + 1;
  }
  return false;
}

}  // namespace

// The enum value is used as an unchecked index, so a new format needs its row at the same position
// in the table.
ExportFormatInfo export_format_info(ExportFormat format) { return kFormats[static_cast<size_t>(format)]; }

std::string export_entry(const fs::path& project_dir) {
  json config = read_json_file(project_dir / "tscircuit.config.json", "mainEntrypoint");
  // A failed read gives null, which is no object, so a missing or broken config leads to the
  // default entry like one without the member.
  if (config.is_object()) {
    auto it = config.find("mainEntrypoint");
    if (it != config.end() && it->is_string()) return it->get<std::string>();
  }
  return kBoardEntry;
}

std::string export_base_name(const fs::path& project_dir) {
  json package = read_json_file(project_dir / "package.json", "name");
  if (!package.is_object()) return "board";
  auto it = package.find("name");
  if (it == package.end() || !it->is_string()) return "board";
  std::string name = package_base_name(it->get_ref<const std::string&>());
  // Must come before the cut below: "/x" is refused here, but cut first it would pass as "x".
  if (escapes(name)) return "board";
  // One file in the project folder: a scope or folder part names no folder.
  if (size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  // A name that ends in "/" is empty after the cut.
  if (name.empty() || name == "." || name == "..") return "board";
  return name;
}

std::string export_relative_temp_path(const fs::path& project_dir, const std::string& entry,
                                      std::string_view file_name) {
  // Worked out on the normalised paths, so "./lib/index.tsx" climbs once like
  // "lib/index.tsx" and an absolute entry elsewhere still finds its way back.
  const fs::path entry_dir = (project_dir / entry).lexically_normal().parent_path();
  // For project "/p" and entry "lib/index.tsx" the entry folder is "/p/lib" and the way back is
  // "..", so the result is "../" plus the file name.
  const fs::path back = project_dir.lexically_normal().lexically_relative(entry_dir);
  // An entry directly in the project folder gives ".", and an empty path means there is no lexical
  // way back. Both use the bare file name.
  if (back.empty() || back == ".") return std::string(file_name);
  return (back / std::string(file_name)).string();
}

// The temporary file is removed only after a complete copy, so a failed copy keeps tsci's result.
// When only the removal fails, the output is already in place although an error is returned.
Status move_export_output(const fs::path& temp, const fs::path& output) {
  std::error_code copy_ec;
  fs::copy_file(temp, output, fs::copy_options::overwrite_existing, copy_ec);
  if (copy_ec) return file_error("copying", temp, output, copy_ec.value());
  std::error_code remove_ec;
  fs::remove(temp, remove_ec);
  if (remove_ec) return file_error("removing", temp, remove_ec.value());
  return {};
}

Status run_export(const ExportArgs& args) {
  char resolved[PATH_MAX];
  if (!realpath(args.project.c_str(), resolved)) return project_dir_error(args.project, errno);
  const fs::path project_dir = resolved;
  // Messages get the lossy UTF-8 text, while file calls keep the path's raw bytes.
  const std::string shown_project = utf8_lossy(project_dir.native());

  const std::string entry = export_entry(project_dir);
  // An absolute entry replaces project_dir in this join, so it is looked for at its own place.
  if (!path_readable(project_dir / entry)) {
    print_error_string("entrypoint " + utf8_lossy(entry) + " not found in " + shown_project);
    print_hint("is this a tscircuit project? expected lib/index.tsx (or tscircuit.config.json mainEntrypoint)");
    return Error("missing entrypoint");
  }

  const ExportFormatInfo format = export_format_info(args.format);
  const std::string extension(format.extension);
  // A relative --output stays relative to the caller's working folder, while the default lies in
  // the project: base name "board" with Gerbers gives "board.gerbers.zip".
  const fs::path output =
      args.output ? fs::path(*args.output) : project_dir / (export_base_name(project_dir) + "." + extension);
  const std::string temp_name = std::string(kTempStem) + extension;
  const std::string relative_temp = export_relative_temp_path(project_dir, entry, temp_name);

  const auto bun = find_bun();
  if (!bun) {
    print_error(kBunNotFound);
    return Error("bun not found");
  }
  const fs::path tsci = project_tsci(project_dir);
  if (!path_readable(tsci)) {
    print_error_string(utf8_lossy(tsci.native()) + " not found");
    print_hint("run `bun install` in the project first");
    return Error("missing tsci binary");
  }
  // A file an earlier run left behind must not pass for this run's output.
  const fs::path temp = project_dir / temp_name;
  if (unlink(temp.c_str()) != 0 && errno != ENOENT) {
    // Saved first, since building the message may change errno.
    const int err = errno;
    print_error_string("could not remove the leftover " + utf8_lossy(temp.native()) + ": " + os_error_text(err));
    return Error("stale export output");
  }

  const std::string shown_output = utf8_lossy(output.native());
  print_ok_string("exporting " + std::string(format.tsci_name) + " (" + shown_output + ") from " + utf8_lossy(entry));

  SpawnOptions options;
  // The entry is relative to the child's working folder set below, but the --output value is
  // relative to the entry's folder.
  options.argv = {*bun,       tsci.string(), "export", entry, "--format", std::string(format.tsci_name),
                  "--output", relative_temp};
  options.cwd = project_dir.string();
  options.in = Stdio::Inherit;
  const StreamedRun run = run_streamed(std::move(options));
  // The exit status may be read only after these three failures are ruled out: not started, output
  // not passed on, wait failed.
  if (run.spawn_errno) return bun_spawn_error(run.spawn_errno);
  if (run.copy_errno) return output_copy_error(run.copy_errno);
  if (!run.status) return Error(os_error_text(run.wait_errno));
  const ExitStatus& status = *run.status;

  if (!status.success()) {
    print_error("tsci export failed");
    return Error("tsci export exited non-zero");
  }

  // A zero exit alone does not count as success: the file must also be where the move expects it.
  if (!path_readable(temp)) {
    print_error_string("tsci export succeeded but " + utf8_lossy(temp.native()) + " was not written");
    print_hint("upstream tsci may have changed its --output path resolution; file a repo issue");
    return Error("export output missing");
  }

  // Inside the project, as found or as given, no link is followed.
  std::error_code cwd_ec;
  // The output may be spelled through the link the user gave. With "/w/link" leading to "/p", the
  // path "/w/link/a.step" is not below "/p" but is below the folder as given.
  const fs::path given =
      fs::path(args.project).is_absolute() ? fs::path(args.project) : fs::current_path(cwd_ec) / args.project;
  const ProjectPlace place = place_in_project(output, {project_dir, given});
  if (!place.parts.empty()) {
    if (auto moved = move_into_project(project_dir, temp_name, place); !moved) return moved;
  } else {
    if (const fs::path parent = output.parent_path(); !parent.empty()) {
      if (Status made = create_folders(parent); !made) return made;
    }
    // Any failed rename, such as one across file systems, leads to the copy, and the copy's error
    // is the one reported.
    if (rename(temp.c_str(), output.c_str()) != 0) {
      if (auto moved = move_export_output(temp, output); !moved) return moved;
    }
  }

  struct stat st;
  // Whole kilobytes, rounded down: 1500 bytes show as 1. A failed stat shows 0 and does not fail
  // the export.
  const long long kb = stat(output.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) / 1024 : 0;
  print_ok_string("wrote " + shown_output + " (" + std::to_string(kb) + " KB)");
  if (args.format == ExportFormat::Gerbers) {
    print_hint(
        "tsci's bom.csv / pick_and_place.csv inside the zip are stubs \xE2\x80\x94 splice real BOM/CPL "
        "before a JLCPCB assembly upload (see SKILL.md)");
  }
  return {};
}

}  // namespace brixel
