/*
 * Builds the JavaScript snippets for the page's highlight and net functions and runs the two
 * commands that use them. Each command turns its flags into one action and one snippet, has
 * eval_and_wait post it and wait, then prints the answer according to that action. The action is
 * kept beside the snippet because it decides which fields of the answer are read. An error in the
 * answer is dealt with before those fields.
 */
#include "cli/page/highlight_net.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/client/eval_answer.h"
#include "cli/output/columns.h"
#include "cli/output/command_text.h"
#include "cli/output/plain_output.h"
#include "cli/output/status_line.h"
#include "cli/page/eval.h"
#include "cli/page/snippet_text.h"
#include "common/terminal_text.h"

namespace brixel {
namespace {

using json = nlohmann::json;

// Only the two texts are given, so the defaults of EvalWait hold: a failed poll is reported and no
// "queued" line is printed.
const EvalWait kHighlightWait{"timeout waiting for highlight result {}", "is the webview open and loaded?"};
const EvalWait kNetWait{"timeout waiting for net result {}", "is the webview open and on the 3D tab?"};

}  // namespace

// The empty argument string yields a bare call, window.kindCensus().
std::string kind_census_snippet() { return call_window_function("kindCensus", ""); }

std::string highlight_clear_snippet() { return call_window_function("clearHighlight", ""); }

// PageFunction's constructor is consteval, so each name is wrapped on its own; a plain string
// picked by fit at run time could not be passed to it.
std::string highlight_group_snippet(const std::string& kind, bool fit) {
  return call_window_function(fit ? PageFunction("highlightGroupWithFit") : PageFunction("highlightGroup"),
                              js_string_literal(kind));
}

std::string net_list_snippet() { return call_window_function("listNets", ""); }

std::string net_on_snippet() { return call_window_function("showNets", ""); }

std::string net_off_snippet() { return call_window_function("hideNets", ""); }

// Written out instead of using call_window_function because the answer is the fixed {cleared:
// true}, not what the function returns. typeof on an undeclared name gives 'undefined' rather than
// throwing, so a page without selectNet still answers, with the error text.
std::string net_clear_snippet() {
  const std::string f(PageFunction("selectNet").name());
  return "if (typeof " + f + " !== 'function') return {error: \"" + f +
         " not available \xE2\x80\x94 open Nets panel first\"};\n" + f + "(null);\nreturn {cleared: true};";
}

std::string net_select_snippet(const std::string& name) {
  return call_window_function("selectNetNamed", js_string_literal(name));
}

// The first match wins in the order list_kinds, off, kind, so off given together with a kind
// clears. With none of them the command fails before anything is posted.
Status run_highlight(const HighlightArgs& args) {
  enum { Census, Clear, Group } action;
  std::string snippet;
  if (args.list_kinds) {
    action = Census;
    snippet = kind_census_snippet();
  } else if (args.off) {
    action = Clear;
    snippet = highlight_clear_snippet();
  } else if (args.kind) {
    action = Group;
    snippet = highlight_group_snippet(*args.kind, !args.no_fit);
  } else {
    print_error("pass --kind <name>, --off, or --list-kinds");
    return Error("missing action");
  }
  auto answer = eval_and_wait(args.port, snippet, args.timeout_secs, kHighlightWait);
  if (!answer) return std::move(answer).error();
  if (Status s = answer_error(*answer, "highlight"); !s) return s;

  if (action == Census) {
    const json& kinds = answer_field(*answer, "kinds");
    if (!kinds.is_object()) return {};
    print_ok_string("kinds present on this board (" + std::to_string(kinds.size()) + "):");
    std::string out;
    // nlohmann::json keeps object keys sorted, so the kinds come out in name order. dump() takes a
    // count of any JSON type, where a typed get would throw on a mismatch.
    for (const auto& [kind, count] : kinds.items()) out += "  " + pad_right(kind, 12) + " " + count.dump() + "\n";
    write_stdout(out);
    return {};
  }
  if (action == Clear) {
    print_ok("highlight cleared");
    return {};
  }
  // Group is chosen only when args.kind holds a value, so it can be dereferenced from here on.
  const uint64_t count = answer_count(*answer, "count");
  if (count == 0) {
    print_error_string("no components of kind '" + *args.kind + "' on this board");
    print_hint("run `brixel highlight --list-kinds` to see valid kinds");
    return Error("empty kind");
  }
  print_ok_string("highlighting " + std::to_string(count) + " " + *args.kind + "(s)" +
                  (args.no_fit ? "" : " + fit camera") + ": " + join_with_commas(answer_field(*answer, "names")));
  return {};
}

// The first match wins in the order list, off, on, clear, name; a net name is ignored when one of
// the flags is set.
Status run_net(const NetArgs& args) {
  enum { List, Off, On, Clear, Select } action;
  std::string snippet;
  if (args.list) {
    action = List;
    snippet = net_list_snippet();
  } else if (args.off) {
    action = Off;
    snippet = net_off_snippet();
  } else if (args.on) {
    action = On;
    snippet = net_on_snippet();
  } else if (args.clear) {
    action = Clear;
    snippet = net_clear_snippet();
  } else if (args.name) {
    action = Select;
    snippet = net_select_snippet(*args.name);
  } else {
    print_error("pass a net name, or one of --list / --on / --off / --clear");
    print_hint("`brixel net --list` to enumerate nets");
    return Error("missing action");
  }
  auto answer = eval_and_wait(args.port, snippet, args.timeout_secs, kNetWait);
  if (!answer) return std::move(answer).error();

  // Handled here rather than through answer_error because the answer may also bring an "available"
  // array, which is printed as a hint.
  const json& error = answer_field(*answer, "error");
  if (error.is_string()) {
    print_error_string("net failed: " + error.get<std::string>());
    const json& available = answer_field(*answer, "available");
    if (available.is_array()) print_hint_string("available nets: " + join_with_commas(available));
    return Error(error.get<std::string>());
  }

  switch (action) {
    case List: {
      print_ok_string("nets on this board: " + std::to_string(answer_count(*answer, "count")));
      const json& nets = answer_field(*answer, "nets");
      if (!nets.is_array()) return {};
      std::string out;
      for (const auto& net : nets) {
        // The ports are escaped, line feeds included, so that a port name cannot break the net's
        // row in two.
        out += "  " + pad_right(answer_text(net, "name", "?"), 28) +
               " group=" + pad_right(answer_text(net, "group", "?"), 7) +
               " traces=" + std::to_string(answer_count(net, "traces")) +
               " ports=" + escape_controls(join_with_bullets(answer_field(net, "ports")), LineFeeds::Escape) + "\n";
      }
      write_stdout(out);
      return {};
    }
    case Off:
      print_ok("nets panel closed; trace meshes disposed");
      return {};
    case On:
      print_ok_string("nets panel open (" + std::to_string(answer_count(*answer, "nets")) + " nets rendered)");
      return {};
    case Clear:
      print_ok("net selection cleared");
      return {};
    case Select:
      print_ok_string("selected '" + answer_text(*answer, "selected", "?") + "' (group=" +
                      answer_text(*answer, "group", "?") + ", wires=" + std::to_string(answer_count(*answer, "wires")) +
                      ", vias=" + std::to_string(answer_count(*answer, "vias")) +
                      ", ports=" + join_with_bullets(answer_field(*answer, "ports")) + ")");
      return {};
  }
  return {};
}

}  // namespace brixel
