#include "dispatch.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include "cli/component_commands.h"
#include "cli/console.h"
#include "cli/eval.h"
#include "cli/export.h"
#include "cli/export_wiki.h"
#include "cli/highlight_net.h"
#include "cli/host_tab.h"
#include "cli/install.h"
#include "cli/lifecycle.h"
#include "cli/lint.h"
#include "cli/measure_inspect.h"
#include "cli/page_commands.h"
#include "cli/plain_output.h"
#include "cli/rerun.h"
#include "cli/start.h"
#include "cli/status_line.h"
#include "cli/upgrade.h"
#include "cli/walkthrough_gen.h"
#include "cli_definition.h"

namespace brixel {
namespace {

// Names in declaration order, for the handlers this build does not have yet.
constexpr std::array<const char*, std::variant_size_v<CliCommand>> kNames = {
    "start",  "stop",         "status",           "open",         "reload",
    "rerun",  "upgrade",      "export",           "health",       "install",
    "view",   "camera",       "fit-to-component", "tour",         "walkthrough",
    "walkthrough-gen",        "toggle",           "toggle-component",
    "toggle-group",           "list-chips",       "eval",         "console",
    "lint",   "measure",      "inspect",          "highlight",    "net",
    "export-wiki"};

Status unavailable(size_t index) {
  return Error(std::string(kNames[index]) + " is not available in this build");
}

template <class A>
Status handle(const A&, size_t index) {
  return unavailable(index);
}

Status handle(const StartArgs& a, size_t) { return run_start(a); }
Status handle(const StopArgs& a, size_t) { return run_stop(a); }
Status handle(const StatusArgs& a, size_t) { return run_status(a); }
Status handle(const OpenArgs& a, size_t) { return run_open(a); }
Status handle(const ReloadArgs& a, size_t) { return run_reload(a); }
Status handle(const HealthArgs& a, size_t) { return run_health(a); }
Status handle(const RerunArgs& a, size_t) { return run_rerun(a); }
Status handle(const UpgradeArgs& a, size_t) { return run_upgrade(a); }
Status handle(const InstallArgs& a, size_t) { return run_install(a); }
Status handle(const ViewArgs& a, size_t) { return run_view(a); }
Status handle(const CameraArgs& a, size_t) { return run_camera(a); }
Status handle(const TourArgs& a, size_t) { return run_tour(a); }
Status handle(const WalkthroughArgs& a, size_t) { return run_walkthrough(a); }
Status handle(const ToggleArgs& a, size_t) { return run_toggle(a); }
Status handle(const ConsoleArgs& a, size_t) { return run_console(a); }
Status handle(const EvalArgs& a, size_t) { return run_eval(a); }
Status handle(const FitToComponentArgs& a, size_t) { return run_fit_to_component(a); }
Status handle(const ToggleComponentArgs& a, size_t) { return run_toggle_component(a); }
Status handle(const ToggleGroupArgs& a, size_t) { return run_toggle_group(a); }
Status handle(const ListChipsArgs& a, size_t) { return run_list_chips(a); }
Status handle(const MeasureArgs& a, size_t) { return run_measure(a); }
Status handle(const InspectArgs& a, size_t) { return run_inspect(a); }
Status handle(const HighlightArgs& a, size_t) { return run_highlight(a); }
Status handle(const NetArgs& a, size_t) { return run_net(a); }
Status handle(const WalkthroughGenArgs& a, size_t) { return generate_walkthrough(a); }
Status handle(const LintArgs& a, size_t) { return run_lint(a); }
Status handle(const ExportArgs& a, size_t) { return run_export(a); }
Status handle(const ExportWikiArgs& a, size_t) { return run_export_wiki(a); }

}  // namespace

Status dispatch(const Cli& cli) {
  const size_t index = cli.command.index();
  return std::visit([index](const auto& args) { return handle(args, index); }, cli.command);
}

std::string render_error(const Error& error) {
  std::string out = "Error: " + error.message + "\n";
  if (!error.causes.empty()) {
    out += "\nCaused by:\n";
    for (const auto& cause : error.causes) out += "    " + cause + "\n";
  }
  return out;
}

int run_cli(int argc, char** argv) {
  set_colour_override(isatty(1) == 1);
  Cli cli = parse_cli(argc, argv);
  Status status = dispatch(cli);
  if (status.ok()) return 0;
  std::fflush(stdout);
  write_stderr_text(render_error(status.error()));
  return 1;
}

}  // namespace brixel
