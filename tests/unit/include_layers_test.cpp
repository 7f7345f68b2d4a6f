// The C++ tree's includes point one way: the entry files over the commands
// (`cli/`), the commands over the server, the server over `common/`; no
// folder, and no module (a header with its .cpp), includes one that includes
// it back. Inside the server its folders point one way too, the commands
// reach it only through its façade, and a route module is reached only
// through the route table.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSource = fs::path(BRIXEL_SOURCE_DIR) / "src";

// Lowest first; a file's folder is its path without the file name ("" for
// the entry files).
int layer_of(const std::string& folder) {
  if (folder == "common") return 0;
  if (folder == "server" || folder.starts_with("server/")) return 1;
  if (folder == "cli" || folder.starts_with("cli/")) return 2;
  if (folder.empty()) return 3;
  return -1;
}

std::string folder_of(const std::string& file) {
  const size_t slash = file.rfind('/');
  return slash == std::string::npos ? "" : file.substr(0, slash);
}

// The tree file an include line names, as the compiler finds it: quoted
// names in the including file's folder first, then under src/; angle
// brackets under src/ only. Empty for system and generated headers.
std::string included_file(const std::string& file, const std::string& quote, const std::string& name) {
  std::vector<fs::path> candidates;
  if (quote == "\"") candidates.push_back(fs::path(folder_of(file)) / name);
  candidates.push_back(name);
  for (const auto& candidate : candidates) {
    const std::string path = candidate.lexically_normal().generic_string();
    if (!path.starts_with("../") && fs::is_regular_file(kSource / path)) return path;
  }
  return "";
}

// Every C++ file under src/ (the browser side aside) and the project files
// it includes, with quotes or angle brackets; generated headers are not in
// the tree and so not listed.
std::map<std::string, std::vector<std::string>> include_graph() {
  std::map<std::string, std::vector<std::string>> graph;
  const std::regex include_line(R"re(^\s*#\s*include\s*(["<])([^">]+)[">])re");
  for (const auto& entry : fs::recursive_directory_iterator(kSource)) {
    const std::string file = fs::relative(entry.path(), kSource).generic_string();
    if (file.starts_with("assets/") || !entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    auto& deps = graph[file];
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      if (!std::regex_search(line, m, include_line)) continue;
      if (std::string dep = included_file(file, m[1].str(), m[2].str()); !dep.empty()) deps.push_back(dep);
    }
  }
  return graph;
}

// The include graph between groups of files (folders, modules): which
// other groups each group's files include.
template <class GroupOf>
std::map<std::string, std::set<std::string>> grouped_includes(GroupOf group_of) {
  std::map<std::string, std::set<std::string>> groups;
  for (const auto& [file, deps] : include_graph()) {
    auto& out = groups[group_of(file)];
    for (const auto& dep : deps) {
      if (group_of(dep) != group_of(file)) out.insert(group_of(dep));
    }
  }
  return groups;
}

// The circles of a graph, each as "a -> b -> a", by a depth-first walk: a
// node met again while still on the path closes one.
std::vector<std::string> circles_in(const std::map<std::string, std::set<std::string>>& graph) {
  std::map<std::string, int> state;  // 1 on the path, 2 done
  std::vector<std::string> trail, circles;
  auto visit = [&](auto&& self, const std::string& node) -> void {
    if (state[node] == 2) return;
    if (state[node] == 1) {
      std::string circle;
      for (auto it = std::find(trail.begin(), trail.end(), node); it != trail.end(); ++it) circle += *it + " -> ";
      circles.push_back(circle + node);
      return;
    }
    state[node] = 1;
    trail.push_back(node);
    if (auto it = graph.find(node); it != graph.end()) {
      for (const auto& next : it->second) self(self, next);
    }
    trail.pop_back();
    state[node] = 2;
  };
  for (const auto& [node, _] : graph) visit(visit, node);
  return circles;
}

TEST(IncludeLayers, EveryFileSitsInALayerAndIncludesOnlyItsOwnOrBelow) {
  const auto graph = include_graph();
  ASSERT_GT(graph.size(), 50u);
  std::vector<std::string> unplaced, upward;
  for (const auto& [file, deps] : graph) {
    if (layer_of(folder_of(file)) < 0) unplaced.push_back(file);
    for (const auto& dep : deps) {
      if (layer_of(folder_of(dep)) > layer_of(folder_of(file))) upward.push_back(file + " -> " + dep);
    }
  }
  EXPECT_EQ(unplaced, std::vector<std::string>{});
  EXPECT_EQ(upward, std::vector<std::string>{});
}

TEST(IncludeLayers, NoFolderIncludesOneThatIncludesItBack) {
  EXPECT_EQ(circles_in(grouped_includes(folder_of)), std::vector<std::string>{});
}

// A module is a header and its .cpp: a.h including b.h while b.cpp
// includes a.h ties the two into one.
TEST(IncludeLayers, NoModuleIncludesOneThatIncludesItBack) {
  auto module_of = [](const std::string& file) { return fs::path(file).replace_extension().generic_string(); };
  EXPECT_EQ(circles_in(grouped_includes(module_of)), std::vector<std::string>{});
}

// The server's folders, lowest first: the HTTP layer; the project's files
// and models; the shared state with its config and caches; the jobs over
// it (access, the tsci dev child), neither of which includes the other; the
// routes; the façade (server/ itself). -1 outside the server.
int server_rank_of(const std::string& folder) {
  static const std::map<std::string, int> ranks = {
      {"server/http", 0}, {"server/project", 1}, {"server/core", 2}, {"server/access", 3},
      {"server/tsci", 3}, {"server/routes", 4},  {"server", 5},
  };
  const auto it = ranks.find(folder);
  return it == ranks.end() ? -1 : it->second;
}

TEST(IncludeLayers, TheServersFoldersIncludeOnlyTheirOwnOrLowerOnes) {
  std::vector<std::string> unplaced, stray;
  for (const auto& [file, deps] : include_graph()) {
    const std::string folder = folder_of(file);
    if (!(folder == "server" || folder.starts_with("server/"))) continue;
    const int rank = server_rank_of(folder);
    if (rank < 0) unplaced.push_back(file);
    for (const auto& dep : deps) {
      const int dep_rank = server_rank_of(folder_of(dep));
      if (dep_rank >= 0 && folder_of(dep) != folder && dep_rank >= rank) stray.push_back(file + " -> " + dep);
    }
  }
  EXPECT_EQ(unplaced, std::vector<std::string>{});
  EXPECT_EQ(stray, std::vector<std::string>{});
}

TEST(IncludeLayers, TheCommandsReachTheServerOnlyThroughItsFacade) {
  std::vector<std::string> stray;
  for (const auto& [file, deps] : include_graph()) {
    if (layer_of(folder_of(file)) < 2) continue;
    for (const auto& dep : deps) {
      if (layer_of(folder_of(dep)) == 1 && dep != "server/server.h") stray.push_back(file + " -> " + dep);
    }
  }
  EXPECT_EQ(stray, std::vector<std::string>{});
}

TEST(IncludeLayers, RouteModulesAreReachedOnlyThroughTheRouteTable) {
  std::vector<std::string> stray;
  for (const auto& [file, deps] : include_graph()) {
    for (const auto& dep : deps) {
      const bool route_module = dep.starts_with("server/") && dep.ends_with("_routes.h");
      const bool own = fs::path(dep).stem() == fs::path(file).stem();
      if (route_module && !own && file != "server/routes/router.cpp") stray.push_back(file + " -> " + dep);
    }
  }
  EXPECT_EQ(stray, std::vector<std::string>{});
}

}  // namespace
