// `brixel export`: one fabrication or EDA file through the project's own
// `tsci export`, moved to <project>/<name>.<ext> or --output.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "cli/cli_args.h"
#include "common/error.h"

namespace brixel {

struct ExportFormatInfo {
  std::string_view tsci_name;  // what tsci's --format takes
  std::string_view extension;  // of the written file, without the leading dot
};

ExportFormatInfo export_format_info(ExportFormat format);

Status run_export(const ExportArgs& args);

// The entry file: "mainEntrypoint" of tscircuit.config.json when it is a
// string, else "lib/index.tsx".
std::string export_entry(const std::filesystem::path& project_dir);

// The output's base name from package.json: the name after its last ".",
// leading "@"s removed, without any folder part; "board" without a usable
// name or when the name would lead out of the project.
std::string export_base_name(const std::filesystem::path& project_dir);

// The --output handed to tsci, which resolves it against the entry's folder:
// the way back from there to the project folder, then the file name.
std::string export_relative_temp_path(const std::filesystem::path& project_dir, const std::string& entry,
                                      std::string_view file_name);

// Copies the file to the output path, then deletes the temporary file; the
// first error of the two.
Status move_export_output(const std::filesystem::path& temp, const std::filesystem::path& output);

}  // namespace brixel
