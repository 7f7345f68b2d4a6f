// The names the program shares with the page, held to the page's contract
// tables (src/assets/page/contract.js) as the asset build writes them out:
// every page function a command-line snippet calls, every page command the
// server's mailbox stores, with its fields, the /state fields, the toolbar
// flags with their defaults and the camera presets. A name renamed or
// removed on either side fails here, instead of reaching the user as
// "... helper not in shell", a command the page ignores or a field it never
// finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cli/page/component_commands.h"
#include "cli/page/highlight_net.h"
#include "cli/page/measure_inspect.h"
#include "cli/page/page_functions.h"
#include "common/page_toolbar.h"
#include "direct_routes.h"
#include "server/routes/routes.h"
#include "server/routes/state_reply.h"

namespace brixel {
namespace {

using json = nlohmann::json;
using Fields = std::set<std::string>;

struct PageContract {
  std::map<std::string, std::string> kinds;                 // name -> "script", "value", "function" or "object"
  std::map<std::string, Fields> commands;                   // page command type -> its fields beside "type"
  std::vector<std::string> state_fields;                    // of /state, in order
  std::vector<std::pair<std::string, bool>> toolbar_flags;  // name, value before any toggle
  std::vector<std::string> camera_presets;
};

PageContract read_contract() {
  PageContract contract;
  std::ifstream in(BRIXEL_PAGE_CONTRACT);
  if (!in) {
    ADD_FAILURE() << "the asset build wrote no " << BRIXEL_PAGE_CONTRACT;
    return contract;
  }
  const json data = json::parse(in);
  for (const auto& row : data.at("names")) contract.kinds[row.at("name")] = row.at("kind");
  for (const auto& command : data.at("page_commands")) {
    contract.commands[command.at("type")] = command.at("fields").get<Fields>();
  }
  contract.state_fields = data.at("state_fields").get<std::vector<std::string>>();
  for (const auto& flag : data.at("toolbar_flags")) contract.toolbar_flags.emplace_back(flag.at("name"), flag.at("on"));
  contract.camera_presets = data.at("camera_presets").get<std::vector<std::string>>();
  return contract;
}

// Every snippet the command line sends to the page, rendered.
std::vector<std::pair<std::string, std::string>> every_snippet() {
  return {
      {"measure", measure_snippet("U1", "D1")},
      {"inspect", inspect_snippet("U1")},
      {"inspect --clear", inspect_clear_snippet()},
      {"highlight --list-kinds", kind_census_snippet()},
      {"highlight --off", highlight_clear_snippet()},
      {"highlight --kind", highlight_group_snippet("led", true)},
      {"highlight --kind --no-fit", highlight_group_snippet("led", false)},
      {"net --list", net_list_snippet()},
      {"net --on", net_on_snippet()},
      {"net --off", net_off_snippet()},
      {"net --clear", net_clear_snippet()},
      {"net NAME", net_select_snippet("GND")},
      {"toggle-component --promote", promote_snippet("R1")},
      {"toggle-group", group_visibility_snippet("led", true)},
      {"fit-to-component", camera_fit_snippet("U1", std::nullopt)},
  };
}

// The page names a snippet reaches: on window, or tested by bare name.
std::set<std::string> page_names_in(const std::string& snippet) {
  static const std::regex name(R"((?:\bwindow\.|\btypeof\s+)([A-Za-z_$][\w$]*))");
  std::set<std::string> names;
  for (auto it = std::sregex_iterator(snippet.begin(), snippet.end(), name); it != std::sregex_iterator(); ++it) {
    if ((*it)[1] != "window") names.insert((*it)[1]);
  }
  return names;
}

// What the snippets call that the page's table lacks, and what the list
// of page functions holds that no snippet calls.
std::vector<std::string> snippet_faults(const PageContract& contract) {
  std::vector<std::string> faults;
  std::set<std::string> called;
  for (const auto& [command, snippet] : every_snippet()) {
    for (const auto& name : page_names_in(snippet)) {
      called.insert(name);
      if (std::find(std::begin(kPageFunctions), std::end(kPageFunctions), name) == std::end(kPageFunctions))
        faults.push_back(command + ": " + name + " is not in kPageFunctions");
    }
  }
  for (std::string_view listed : kPageFunctions) {
    const std::string name(listed);
    auto row = contract.kinds.find(name);
    if (row == contract.kinds.end())
      faults.push_back(name + ": no such name in the page's contract");
    else if (row->second != "function")
      faults.push_back(name + ": a " + row->second + " in the page's contract, not a function");
    if (!called.contains(name)) faults.push_back(name + ": listed, but no snippet calls it");
  }
  return faults;
}

// The command each of the server's page-command routes stores: every quick
// route under /api/ that takes a POST, given a body with a name (the one key
// a command route requires). Type -> the command's other keys.
std::map<std::string, Fields> stored_page_commands() {
  testing::DirectRoutes routes;
  std::map<std::string, Fields> stored;
  for (const Route& route : route_table()) {
    if (route.match != PathMatch::Exact || route.lane != WorkLane::Quick || route.methods == MethodGate::Get ||
        !route.path.starts_with("/api/"))
      continue;
    std::optional<json> command;
    {
      std::lock_guard<std::mutex> lock(routes.state->page_command.mutex);
      routes.state->page_command.value.reset();
    }
    routes.call("POST", std::string(route.path).c_str(), R"({"name":"U1"})");
    {
      std::lock_guard<std::mutex> lock(routes.state->page_command.mutex);
      command = std::move(routes.state->page_command.value);
    }
    if (!command) continue;
    Fields fields;
    for (const auto& [key, value] : command->items())
      if (key != "type") fields.insert(key);
    stored[command->value("type", "")] = fields;
  }
  return stored;
}

// Command types and fields the server stores that the page's table lacks,
// and types of the table no route stores.
std::vector<std::string> mailbox_faults(const PageContract& contract, const std::map<std::string, Fields>& stored) {
  std::vector<std::string> faults;
  for (const auto& [type, fields] : stored) {
    auto row = contract.commands.find(type);
    if (row == contract.commands.end()) {
      faults.push_back("\"" + type + "\": stored by the server, not in the page's PAGE_COMMANDS");
      continue;
    }
    if (row->second != fields) faults.push_back("\"" + type + "\": the server's fields differ from the page's");
  }
  for (const auto& [type, fields] : contract.commands) {
    if (!stored.contains(type)) faults.push_back("\"" + type + "\": in the page's PAGE_COMMANDS, stored by no route");
  }
  return faults;
}

// "side: name" of every entry where the program's list and the page's
// differ, position by position.
template <class T, class Show>
void differences(std::vector<std::string>& faults, std::string_view what, const std::vector<T>& program,
                 const std::vector<T>& page, Show show) {
  for (size_t i = 0; i < std::max(program.size(), page.size()); ++i) {
    if (i < program.size() && i < page.size() && program[i] == page[i]) continue;
    std::string fault = std::string(what) + " " + std::to_string(i + 1) + ": the program's ";
    fault += i < program.size() ? show(program[i]) : "(none)";
    fault += ", the page's ";
    fault += i < page.size() ? show(page[i]) : "(none)";
    faults.push_back(fault);
  }
}

// Where the program's /state fields, toolbar flags and views differ from the page's.
std::vector<std::string> shared_table_faults(const PageContract& contract) {
  std::vector<std::string> faults;
  const auto name = [](const std::string& text) { return text; };
  std::vector<std::string> state_fields;
  for (const StateField& field : kStateFields) state_fields.emplace_back(field.name);
  differences(faults, "/state field", state_fields, contract.state_fields, name);
  std::vector<std::pair<std::string, bool>> flags;
  for (const ToolbarFlag& flag : kToolbarFlags) flags.emplace_back(flag.name, flag.on);
  differences(faults, "toolbar flag", flags, contract.toolbar_flags,
              [](const std::pair<std::string, bool>& flag) { return flag.first + (flag.second ? " (on)" : " (off)"); });
  // `view` takes "home" ahead of the page's presets
  std::vector<std::string> views{"home"};
  views.insert(views.end(), contract.camera_presets.begin(), contract.camera_presets.end());
  differences(faults, "view", std::vector<std::string>(std::begin(kViews), std::end(kViews)), views, name);
  return faults;
}

TEST(PageContract, SnippetsCallOnlyFunctionsOfThePage) {
  EXPECT_EQ(snippet_faults(read_contract()), std::vector<std::string>{});
}

TEST(PageContract, MailboxStoresTheCommandsThePageDispatches) {
  EXPECT_EQ(mailbox_faults(read_contract(), stored_page_commands()), std::vector<std::string>{});
}

TEST(PageContract, ARenamedOrRemovedNameFails) {
  PageContract page = read_contract();
  ASSERT_TRUE(page.kinds.contains("measureBetween") && page.commands.contains("tour"));
  page.kinds.erase("measureBetween");
  page.kinds["measureBetweenFeatures"] = "function";
  page.kinds["selectNet"] = "value";
  page.commands.erase("tour");
  page.commands["tour_action"] = {"action"};
  page.commands["toggle_component"] = {"name", "shown"};
  EXPECT_EQ(snippet_faults(page), (std::vector<std::string>{
                                      "measureBetween: no such name in the page's contract",
                                      "selectNet: a value in the page's contract, not a function",
                                  }));
  EXPECT_EQ(mailbox_faults(page, stored_page_commands()),
            (std::vector<std::string>{
                "\"toggle_component\": the server's fields differ from the page's",
                "\"tour\": stored by the server, not in the page's PAGE_COMMANDS",
                "\"tour_action\": in the page's PAGE_COMMANDS, stored by no route",
            }));
}

TEST(PageContract, StateToolbarAndViewsAreThePages) {
  EXPECT_EQ(shared_table_faults(read_contract()), std::vector<std::string>{});
}

TEST(PageContract, ASharedTableThatDiffersFails) {
  PageContract page = read_contract();
  ASSERT_EQ(page.state_fields.size(), std::size(kStateFields));
  ASSERT_EQ(page.toolbar_flags.size(), std::size(kToolbarFlags));
  page.state_fields[1] = "component_list";
  page.toolbar_flags[0].second = false;
  page.toolbar_flags.emplace_back("ortho", false);
  page.camera_presets.pop_back();
  EXPECT_EQ(shared_table_faults(page), (std::vector<std::string>{
                                           "/state field 2: the program's components, the page's component_list",
                                           "toolbar flag 1: the program's ground (on), the page's ground (off)",
                                           "toolbar flag 4: the program's (none), the page's ortho (off)",
                                           "view 9: the program's iso, the page's (none)",
                                       }));
}

TEST(PageContract, NamesAreFoundOnWindowAndByTypeof) {
  EXPECT_EQ(page_names_in("if (typeof window.a === 'function') return window.a(); if (typeof b !== 'function') "
                          "b(null); return JSON.stringify(window.c(x)); windowed.d; typeof window"),
            (std::set<std::string>{"a", "b", "c"}));
}

}  // namespace
}  // namespace brixel
