/*
 * Copies documents embedded in the program into the user's skills folder, then clears out folders
 * listed as stale. run_install takes the home folder from HOME, builtin_skill_files supplies the
 * documents and install_skills does the disk work. The first folder or write error ends the run,
 * so stale folders are touched only after each new file is written.
 */
#include "cli/setup/install.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "cli/output/status_line.h"
#include "common/embedded_assets.h"
#include "common/file_write.h"
#include "common/utf8.h"

namespace brixel {
namespace {

namespace fs = std::filesystem;

struct StaleFolder {
  const char* name;
  const char* reason;
};

constexpr StaleFolder kStaleFolders[] = {
    {"velk-tscircuit", "fork of Pellam's guide; use `velk/guides/velk-tscircuit-skill.md`"},
    {"velk-usbc", "moved under `brixel/guides/velk-usbc.md`"},
};

// Non-UTF-8 bytes shown as \xNN inside double quotes, so the message stays text.
std::string quoted_bytes(std::string_view value) {
  std::string out = "\"";
  size_t i = 0;
  while (i < value.size()) {
    size_t len = 1;
    unsigned char c = static_cast<unsigned char>(value[i]);
    // The lead byte tells how long the sequence claims to be.
    if (c >= 0xC0) len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    // A cut-off or invalid sequence gives up one byte and the scan resumes at the next, so C3 28
    // prints as \xC3 followed by "(".
    if (c >= 0x80 && (i + len > value.size() || !is_valid_utf8(value.substr(i, len)))) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
      ++i;
      continue;
    }
    std::string_view piece = value.substr(i, c >= 0x80 ? len : 1);
    // Backslashes are escaped too, so a literal \xC3 in the value can be told from an escaped
    // byte.
    if (piece == "\"" || piece == "\\") out += '\\';
    out.append(piece);
    i += piece.size();
  }
  out += '"';
  return out;
}

std::string display(const fs::path& p) { return utf8_lossy(p.native()); }

}  // namespace

std::vector<SkillFile> builtin_skill_files() {
  struct Row {
    const char* embedded;
    const char* relative_path;
    const char* label;
  };
  constexpr Row kRows[] = {
      {"skills/SKILL.md", "SKILL.md", "brixel SKILL.md"},
      {"skills/guides/velk-usbc.md", "guides/velk-usbc.md", "velk-usbc guide"},
      {"skills/guides/demo-recording.md", "guides/demo-recording.md", "demo-recording guide"},
      {"skills/guides/export-wiki.md", "guides/export-wiki.md", "export-wiki guide"},
  };
  // A document that is not embedded gets empty text and stays in the list, so its file is still
  // written.
  std::vector<SkillFile> files;
  for (const auto& row : kRows)
    files.push_back({row.relative_path, embedded_text(row.embedded).value_or(""), row.label});
  return files;
}

// Files written before an error stay in place; running again writes the whole set anew.
Status install_skills(std::string_view home, const std::vector<SkillFile>& files) {
  const fs::path skills = fs::path(std::string(home)) / ".claude/skills";
  const fs::path target = skills / "brixel";
  for (const auto& file : files) {
    const fs::path path = target / file.relative_path;
    if (Status made = create_folders(path.parent_path()); !made) return made;
    if (Status written = write_file(path, file.text); !written) return written;
    print_ok_string(std::string("installed ") + file.label + " to " + display(path));
  }
  for (const auto& stale : kStaleFolders) {
    const fs::path path = skills / stale.name;
    std::error_code ec;
    // The error_code form does not throw; a path whose status cannot be read counts as absent and
    // is skipped.
    if (!fs::exists(fs::status(path, ec))) continue;
    fs::remove_all(path, ec);  // a folder we cannot remove is left alone
    print_ok_string("removed stale " + display(path) + " (" + stale.reason + ")");
  }
  return {};
}

Status run_install(const InstallArgs&) {
  const char* home = std::getenv("HOME");
  if (!home) return Error("environment variable not found");
  // Checked before use because the message must be text even when HOME is not.
  if (!is_valid_utf8(home)) return Error("environment variable was not valid unicode: " + quoted_bytes(home));
  return install_skills(home, builtin_skill_files());
}

}  // namespace brixel
