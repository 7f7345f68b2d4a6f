/*
 * Runs bun's updater inside a project and waits for it. run_upgrade checks the directory, its
 * package.json and bun in that order, so nothing is spawned until the three are in place. The
 * child shares the terminal, so its output appears directly and only its exit status is examined
 * here.
 */
#include "cli/setup/upgrade.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>

#include "cli/output/command_text.h"
#include "cli/output/status_line.h"
#include "common/bun.h"
#include "common/process.h"
#include "common/utf8.h"

namespace brixel {

std::vector<std::string> upgrade_arguments(const UpgradeArgs& args) {
  std::vector<std::string> out = {"update", "--latest"};
  if (args.packages) out.insert(out.end(), args.packages->begin(), args.packages->end());
  return out;
}

Status run_upgrade(const UpgradeArgs& args) {
  char resolved[PATH_MAX];
  // Resolves links and relative parts such as "." to an absolute path, and fails if the directory
  // does not exist.
  if (!realpath(args.project_dir.c_str(), resolved)) return project_dir_error(args.project_dir, errno);
  const std::string dir = resolved;
  const std::string shown = utf8_lossy(dir);

  struct stat st;
  if (stat((dir + "/package.json").c_str(), &st) != 0) {
    print_error_string(shown + " has no package.json");
    print_hint("point upgrade at a tscircuit project root");
    return Error("missing package.json");
  }

  const auto bun = find_bun();
  if (!bun) {
    print_error(kBunNotFound);
    return Error("bun not found");
  }

  SpawnOptions options;
  options.argv.push_back(*bun);
  // Each argument is its own argv entry and no shell is involved, so names need no quoting: one
  // package gives bun, update, --latest, name.
  for (auto& a : upgrade_arguments(args)) options.argv.push_back(std::move(a));
  options.cwd = dir;
  options.in = Stdio::Inherit;
  options.out = Stdio::Inherit;
  options.err = Stdio::Inherit;

  print_ok_string("running: bun update --latest in " + shown);
  auto child = spawn_process(options);
  if (!child) return std::move(child).error();
  auto status = wait_child(child->pid);
  if (!status) return std::move(status).error();
  if (!status->success()) {
    print_error("bun update failed");
    return Error("bun update exited non-zero");
  }
  print_ok("tscircuit packages updated \xE2\x80\x94 restart `brixel start` for changes to take effect");
  return {};
}

}  // namespace brixel
