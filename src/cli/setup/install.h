// `brixel install`: writes the agent-skill documents under ~/.claude/skills.
#pragma once

#include <string_view>
#include <vector>

#include "cli/cli_args.h"
#include "common/error.h"

namespace brixel {

struct SkillFile {
  const char* relative_path;  // under the skill folder, e.g. "guides/velk-usbc.md"
  std::string_view text;
  const char* label;  // what the "installed ..." line calls it
};

// The documents this build carries, in the order they are written.
std::vector<SkillFile> builtin_skill_files();

// Writes `files` under <home>/.claude/skills/brixel and removes the skill
// folders that older versions installed, printing one "OK:" line each.
Status install_skills(std::string_view home, const std::vector<SkillFile>& files);

Status run_install(const InstallArgs& args);

}  // namespace brixel
