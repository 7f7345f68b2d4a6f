// The parsed command line: one option record per subcommand, in declaration order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/server_port.h"

namespace brixel {

// Paths are kept as the bytes typed; texts are valid UTF-8.
using PathArg = std::string;

// The choices for ExportArgs::format, which holds KicadZip until another is set.
enum class ExportFormat { KicadZip, KicadPcb, Gerbers, Step, ReadableNetlist };

struct StartArgs {
  // Starts empty, unlike the project paths of UpgradeArgs, ExportArgs and ExportWikiArgs, which
  // start at ".".
  PathArg project_dir;
  // Every record with a `port` shares this default, so commands given no port all mean the same
  // server.
  uint16_t port = kDefaultServerPort;
  uint16_t tsci_port = 3040;
  bool no_open = false;
  bool no_auto_quote = false;
  // Repeated as a literal in OpenArgs, like display_icon; change both places to keep the defaults
  // equal.
  std::string tab_name = "brixel";
  std::string display_icon = "mdi:chip";
  // No value means none was given, which stays distinct from 0.
  std::optional<uint32_t> texture_resolution;
};

struct StopArgs {
  uint16_t port = kDefaultServerPort;
};

struct StatusArgs {
  uint16_t port = kDefaultServerPort;
  bool json = false;
};

struct OpenArgs {
  uint16_t port = kDefaultServerPort;
  std::string tab_name = "brixel";
  std::string display_icon = "mdi:chip";
};

struct ReloadArgs {
  uint16_t port = kDefaultServerPort;
};

struct RerunArgs {
  uint16_t port = kDefaultServerPort;
  bool clean = false;
  bool fast = false;
};

struct UpgradeArgs {
  PathArg project_dir = ".";
  // Keeps "no list given" apart from an empty list, so test the optional before reading the
  // vector.
  std::optional<std::vector<std::string>> packages;
};

struct ExportArgs {
  PathArg project = ".";
  ExportFormat format = ExportFormat::KicadZip;
  std::optional<PathArg> output;
};

struct HealthArgs {
  uint16_t port = kDefaultServerPort;
};

// Has no options, but CliCommand still needs a type of its own here to give the command an index.
struct InstallArgs {};

struct ViewArgs {
  std::string preset;
  uint16_t port = kDefaultServerPort;
};

// Each value is optional by itself, so an angle of 0.0 can be told from one that was not given.
struct CameraArgs {
  std::optional<double> alpha;
  std::optional<double> beta;
  std::optional<double> radius;
  uint16_t port = kDefaultServerPort;
};

struct FitToComponentArgs {
  std::string name;
  std::optional<double> radius;
  uint16_t port = kDefaultServerPort;
};

struct TourArgs {
  std::string action;
  uint16_t port = kDefaultServerPort;
};

struct WalkthroughArgs {
  std::string action;
  uint16_t port = kDefaultServerPort;
};

struct WalkthroughGenArgs {
  // Without a value the choice of project is left to the code that reads this record, while
  // ExportArgs already holds ".".
  std::optional<PathArg> project;
  bool build_if_missing = false;
  std::optional<PathArg> out;
  bool dry_run = false;
};

struct ToggleArgs {
  std::string button;
  uint16_t port = kDefaultServerPort;
};

struct ToggleComponentArgs {
  std::string name;
  // Independent flags: the record itself does not stop `show` and `hide` from both being true.
  bool show = false;
  bool hide = false;
  bool promote = false;
  uint16_t port = kDefaultServerPort;
};

struct ToggleGroupArgs {
  std::string kind;
  bool hide = false;
  bool show = false;
  // Whole seconds, as the name says; the other timeouts here are also 5, except in NetArgs.
  uint64_t timeout_secs = 5;
  uint16_t port = kDefaultServerPort;
};

struct ListChipsArgs {
  bool json = false;
  uint16_t port = kDefaultServerPort;
};

struct EvalArgs {
  std::string code;
  uint64_t timeout_secs = 5;
  bool quiet = false;
  uint16_t port = kDefaultServerPort;
};

struct ConsoleArgs {
  bool follow = false;
  uint64_t since = 0;
  std::size_t tail = 50;
  // No value means no level was named, which differs from an empty text.
  std::optional<std::string> level;
  uint16_t port = kDefaultServerPort;
};

struct LintArgs {
  std::optional<PathArg> project;
  bool quiet = false;
};

struct MeasureArgs {
  std::string from;
  std::string to;
  uint64_t timeout_secs = 5;
  uint16_t port = kDefaultServerPort;
};

struct InspectArgs {
  std::optional<std::string> feature;
  bool clear = false;
  uint64_t timeout_secs = 5;
  uint16_t port = kDefaultServerPort;
};

struct HighlightArgs {
  std::optional<std::string> kind;
  bool off = false;
  bool list_kinds = false;
  bool no_fit = false;
  uint64_t timeout_secs = 5;
  uint16_t port = kDefaultServerPort;
};

struct NetArgs {
  std::optional<std::string> name;
  bool list = false;
  bool on = false;
  bool off = false;
  bool clear = false;
  // One second longer than the timeout in the other records.
  uint64_t timeout_secs = 6;
  uint16_t port = kDefaultServerPort;
};

struct ExportWikiArgs {
  PathArg project = ".";
  std::string slug;
  std::string page_type = "molecules";
  std::string label = "Live 3D viewer";
  std::optional<std::string> caption;
  bool rebuild = false;
  std::optional<uint32_t> texture_resolution;
  bool no_upload = false;
  // Empty when none are named; unlike UpgradeArgs::packages it has no separate "not given" state.
  std::vector<std::string> authored_with;
};

// Alternatives in declaration order; the index is the dispatch index.
using CliCommand =
    std::variant<StartArgs, StopArgs, StatusArgs, OpenArgs, ReloadArgs, RerunArgs, UpgradeArgs, ExportArgs, HealthArgs,
                 InstallArgs, ViewArgs, CameraArgs, FitToComponentArgs, TourArgs, WalkthroughArgs, WalkthroughGenArgs,
                 ToggleArgs, ToggleComponentArgs, ToggleGroupArgs, ListChipsArgs, EvalArgs, ConsoleArgs, LintArgs,
                 MeasureArgs, InspectArgs, HighlightArgs, NetArgs, ExportWikiArgs>;

// A default-built Cli holds StartArgs, the variant's first alternative, so an unfilled one cannot
// be told from a start command.
struct Cli {
  CliCommand command;
};

}  // namespace brixel
