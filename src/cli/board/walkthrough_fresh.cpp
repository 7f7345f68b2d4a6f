/*
 * Decides whether a project's walkthrough.json still belongs to its board and runs the generator
 * when it doesn't. The tests go from presence and form to project name, component names and
 * finally the circuit.json digest, and the first one that fails supplies the reason shown to the
 * user. A board file that can't be read while names or digests are compared counts as no mismatch,
 * so it doesn't trigger a regeneration by itself. Problems are reported on standard error and not
 * returned to the caller.
 */
#include "cli/board/walkthrough_fresh.h"

#include <sys/stat.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>

#include "cli/board/board_readers.h"
#include "cli/board/circuit_json.h"
#include "cli/board/walkthrough_doc.h"
#include "cli/board/walkthrough_gen.h"
#include "cli/board/walkthrough_text.h"
#include "cli/output/plain_output.h"
#include "common/element_filter.h"
#include "common/file_read.h"
#include "common/sha256.h"
#include "common/terminal_text.h"
#include "common/utf8.h"

namespace brixel {
namespace {

using nlohmann::json;
namespace cj = circuit;
namespace fs = std::filesystem;

// Names and paths from project files end up in these messages, so control characters and line
// feeds are escaped to keep each message on one line.
void say(const std::string& text) {
  std::string line = "[walkthrough] " + escape_controls(text, LineFeeds::Escape) + "\n";
  write_stderr_text(line);
}

// Path bytes need not be valid UTF-8, so they are converted before being put in a message.
std::string shown(const fs::path& p) { return utf8_lossy(p.native()); }

// The name may be missing from the board: returns it, else nothing.
std::optional<std::string> unknown(const json& value, const std::set<std::string>& known) {
  // Values that are not strings are ignored rather than reported.
  if (value.is_string() && !known.count(value.get_ref<const std::string&>())) return value.get<std::string>();
  return std::nullopt;
}

std::optional<std::string> first_unknown_in(const json* list, const std::set<std::string>& known) {
  if (!list) return std::nullopt;
  for (const auto& v : *list)
    if (auto u = unknown(v, known)) return u;
  return std::nullopt;
}

// What the check reads of walkthrough.json: the provenance it compares and
// the component names the steps use, each only as a scalar or a list of them.
const JsonPick& walkthrough_pick() {
  // The filters point at one another by address, so each is static and is built before the one
  // that uses it; a plain local would leave the returned filter with dangling pointers.
  static const JsonPick names = pick_elements(kJsonScalar);
  static const JsonPick focus = pick_members({{"kind", &kJsonScalar}, {"name", &kJsonScalar}, {"names", &names}});
  static const JsonPick step = pick_members({{"focus", &focus}, {"highlight", &names}});
  static const JsonPick steps = pick_elements(step);
  static const JsonPick meta = pick_members({{"project_name", &kJsonScalar}, {"circuit_json_sha256", &kJsonScalar}});
  static const JsonPick doc = pick_members({{"_meta", &meta}, {"steps", &steps}});
  return doc;
}

// The digest of the file's bytes, read piece by piece; nothing when it
// cannot be read as UTF-8 text.
std::optional<std::string> utf8_file_sha256(const fs::path& path) {
  auto chunks = FileChunks::open(path);
  if (!chunks) return std::nullopt;
  Sha256 digest;
  Utf8Stream utf8;
  // An empty piece ends the loop, and error() afterwards tells a failed read from the end of the
  // file. Validation and hashing share one pass, so the file is never held whole.
  for (std::string_view piece = chunks->next(); !piece.empty(); piece = chunks->next()) {
    utf8.feed(piece);
    digest.update(piece);
  }
  if (chunks->error() || !utf8.valid()) return std::nullopt;
  return digest.hex();
}

}  // namespace

std::set<std::string> component_names(const json& elements) {
  std::set<std::string> names;
  for (const auto& el : elements)
    if (cj::has_type(el, "source_component"))
      if (const std::string* n = cj::text(el, "name")) names.insert(*n);
  return names;
}

std::optional<std::string> find_unknown_refdes(const json& walkthrough, const fs::path& circuit_json) {
  JsonRead elements = cj::read_element_array(circuit_json);
  // With no list of known names every name would look unknown, so an unreadable board reports
  // none.
  if (!elements.ok()) return std::nullopt;
  const std::set<std::string> known = component_names(elements.value);

  const json* steps = cj::array_member(walkthrough, "steps");
  if (!steps) return std::nullopt;
  for (const auto& step : *steps) {
    if (!step.is_object()) continue;
    if (const json* focus = cj::object_member(step, "focus")) {
      // A net focus names a net, not a component.
      const std::string* kind = cj::text(*focus, "kind");
      // A focus without a kind is still checked as a component. Only "name" is exempt for a net
      // focus; "names" below is checked either way.
      if (!(kind && *kind == "net")) {
        auto name = focus->find("name");
        if (name != focus->end())
          if (auto u = unknown(*name, known)) return u;
      }
      // Within a step the order is focus name, focus names, then highlight, so the result is the
      // first unknown name in that order of the earliest step that has one.
      if (auto u = first_unknown_in(cj::array_member(*focus, "names"), known)) return u;
    }
    if (auto u = first_unknown_in(cj::array_member(step, "highlight"), known)) return u;
  }
  return std::nullopt;
}

bool circuit_hash_changed(const json& walkthrough, const fs::path& circuit_json) {
  const json* meta = cj::object_member(walkthrough, "_meta");
  const std::string* recorded = meta ? cj::text(*meta, "circuit_json_sha256") : nullptr;
  // An empty digest is handled like a missing one: stale, without reading circuit.json.
  if (recorded && !recorded->empty()) {
    auto digest = utf8_file_sha256(circuit_json);
    // An unreadable or non-UTF-8 file counts as unchanged.
    if (!digest) return false;
    return *digest != *recorded;
  }
  say("_meta has no circuit_json_sha256 (pre-SHA format) \xE2\x80\x94 treating as stale");
  return true;
}

void ensure_walkthrough_fresh(const fs::path& project_dir) {
  const fs::path w_path = project_dir / "walkthrough.json";
  const fs::path c_path = cj::circuit_json_path(project_dir);
  const fs::path p_path = project_dir / "package.json";

  struct stat st;
  // Without a built circuit.json the generator could only fail, so this returns before anything
  // else is read.
  if (::stat(c_path.c_str(), &st) != 0) return;
  // A package.json or walkthrough.json past a reading bound counts as one
  // that cannot be read.
  const JsonRead package = read_package_json(p_path);
  if (!package.ok()) return;
  const std::string project_name = package_facts(package.value).project_name;

  std::string reason;
  const JsonRead read = read_picked_file(w_path, walkthrough_pick(), kProjectJsonBounds);
  // Null stands for any failed read, so a walkthrough.json that exists but can't be read is also
  // regenerated, under the "missing" reason.
  const json* w = read.ok() ? &read.value : nullptr;
  if (!w) {
    reason = "walkthrough.json missing";
  } else if (w->is_array()) {
    say(shown(w_path) +
        " is legacy array-form (no _meta provenance) \xE2\x80\x94 leaving alone; run `brixel walkthrough-gen` to "
        "migrate");
    return;
  } else {
    const json* meta = cj::object_member(*w, "_meta");
    const std::string* recorded = meta ? cj::text(*meta, "project_name") : nullptr;
    // Without a recorded project name the file can't be tied to a project, so it is kept as it is,
    // before names or digest are looked at.
    if (!recorded || recorded->empty()) return;
    // Both names are normalised, so differences that normalisation removes don't count as a
    // mismatch. This comes first because a file copied from another board would often fail the
    // later tests too, with a less helpful reason.
    if (normalize_project_name(*recorded) != normalize_project_name(project_name)) {
      reason = "project_name mismatch \xE2\x80\x94 was copy-pasted from another board";
    } else if (auto refdes = find_unknown_refdes(*w, c_path)) {
      say("step references refdes '" + *refdes + "' which is not in circuit.json");
      reason = "walkthrough references refdes that don't exist on this board";
    } else if (circuit_hash_changed(*w, c_path)) {
      say("circuit.json changed since last generation \xE2\x80\x94 regenerating");
      reason = "circuit.json changed since last generation";
    } else {
      return;
    }
  }

  say("auto-regenerating " + shown(w_path) + ": " + reason);
  // The output path stays unset, which sends the result to walkthrough.json in the project
  // directory.
  WalkthroughGenArgs args;
  args.project = project_dir.native();
  Status s = generate_walkthrough(args);
  if (!s) {
    const std::string msg = s.error().one_line();
    // Keeps the text up to the first line feed; with none, find returns npos and substr keeps it
    // all.
    say("auto-regen failed: " + msg.substr(0, msg.find('\n')));
  }
}

}  // namespace brixel
