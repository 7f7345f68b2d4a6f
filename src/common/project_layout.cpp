/*
 * Joins a project folder with fixed relative names by text or path rules alone; the disk is not
 * consulted, so a result may name something that does not exist.
 */
#include "common/project_layout.h"

namespace brixel {

std::string build_folder(const std::string& project_dir) { return project_dir + "/" + kBuildFolder; }

std::string build_file(const std::string& project_dir, std::string_view name) {
  return build_folder(project_dir) + "/" + std::string(name);
}

std::filesystem::path build_file(const std::filesystem::path& project, std::string_view name) {
  // An absolute name would replace the whole path here, while the text form would append it.
  return project / kBuildFolder / name;
}

std::string project_tsci(const std::string& project_dir) { return project_dir + "/" + kProjectTsci; }

std::filesystem::path project_tsci(const std::filesystem::path& project) { return project / kProjectTsci; }

}  // namespace brixel
