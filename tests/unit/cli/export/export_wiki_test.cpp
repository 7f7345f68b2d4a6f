/*
 * Checks the steps of publishing an export to the wiki: choosing the build folder, merging author
 * metadata, wording sizes and statuses, staging project files, and handling the work folder and
 * finished bundle. Most tests build real files, links and FIFOs in temporary folders and inspect
 * what arrives at the destination. The staging tests split opening from copying: a file or folder
 * is checked and opened first, and the copy must then use what was opened, even if its name has
 * since been given to something else.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "circuit_json_test_support.h"
#include "cli/export/export_wiki.h"
#include "cli/export/export_wiki_files.h"
#include "cli/export/source_bundle.h"
#include "cli/export/wiki_publish.h"

namespace brixel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::slurp;
using testing::spit;
using testing::TempProject;

// A home folder with copies of the project "board" under the fallback bases.
struct Home {
  TempProject home;
  TempProject root;  // holds the project folder "board"
  fs::path project() const { return root.dir() / "board"; }
  // The project's folder name, board, is repeated under the base, so a fallback is found by name
  // and not by the project's full path.
  fs::path fallback(const std::string& base) const { return home.dir() / base / "board/dist/lib/index"; }
  // Writes a minimal build and backdates its circuit.json, since that file's time decides which
  // fallback is freshest.
  void build(const fs::path& dist, std::chrono::seconds age) const {
    spit(dist / "circuit.json", "[]");
    fs::last_write_time(dist / "circuit.json", fs::file_time_type::clock::now() - age);
  }
  // Creates the project folder but no build in it, so a test that wants an in-place build must
  // call build() first.
  DistChoice choose(bool rebuild = false) const {
    fs::create_directories(project());
    return choose_dist(project().string(), rebuild, home.dir().c_str());
  }
};

// The in-place build is five hours old and the fallback brand new, so age plays no part once a
// build exists in place.
TEST(ChooseDist, InPlaceWinsWithoutLookingFurther) {
  Home h;
  h.build(h.project() / "dist/lib/index", std::chrono::hours(5));
  h.build(h.fallback("project/brixel-projects"), std::chrono::seconds(0));
  auto c = h.choose();
  EXPECT_EQ(c.dist_dir, (h.project() / "dist/lib/index").string());
  EXPECT_FALSE(c.fallback);
}

TEST(ChooseDist, FreshestFallbackAndTheLaterBaseOnEqualTimes) {
  Home h;
  h.build(h.fallback("project/brixel-projects"), std::chrono::hours(1));
  h.build(h.fallback("project/brixel/examples"), std::chrono::hours(2));
  // One hour old beats two hours old, although the older build sits under a different base.
  auto c = h.choose();
  EXPECT_TRUE(c.fallback);
  EXPECT_EQ(c.dist_dir, h.fallback("project/brixel-projects").string());

  h.build(h.fallback("project/brixel-projects"), std::chrono::hours(3));
  h.build(h.fallback("project/brixel/examples"), std::chrono::hours(3));
  h.build(h.fallback("project/tscircuit-projects"), std::chrono::hours(3));
  // Equal times: the later base in the list.
  const auto when = fs::last_write_time(h.fallback("project/brixel-projects") / "circuit.json");
  // Every build() call reads the clock afresh, so three ages of three hours still differ slightly.
  // Copying one timestamp makes a true tie.
  for (const char* base : {"project/brixel/examples", "project/tscircuit-projects"})
    fs::last_write_time(h.fallback(base) / "circuit.json", when);
  EXPECT_EQ(h.choose().dist_dir, h.fallback("project/tscircuit-projects").string());
}

TEST(ChooseDist, NoFallbackUnderRebuildOrWithoutHome) {
  Home h;
  h.build(h.fallback("project/brixel-projects"), std::chrono::hours(1));
  // Nothing is built here, yet this path is still the answer whenever fallbacks are ruled out; a
  // caller cannot take the returned folder as proof of a build.
  const std::string in_place = (h.project() / "dist/lib/index").string();
  auto rebuilt = h.choose(true);
  EXPECT_EQ(rebuilt.dist_dir, in_place);
  EXPECT_FALSE(rebuilt.fallback);
  EXPECT_EQ(choose_dist(h.project().string(), false, nullptr).dist_dir, in_place);
  // The byte 0xff is not valid UTF-8, and such a home is treated like an unset one.
  EXPECT_EQ(choose_dist(h.project().string(), false, "\xff").dist_dir, in_place);
}

// The metadata is a string that itself holds JSON, so it is parsed a second time. If it is absent,
// not a string, not an object or followed by other text, the result starts from an empty object.
// Valid metadata keeps its other keys, like x, while the old authored_with list is replaced and
// not extended. Keys come out sorted, which is why authored_with precedes x.
TEST(AuthoredWith, MetadataKeptAndReplaced) {
  const std::vector<std::string> authors = {"a", "b"};
  const struct {
    json page_get;
    const char* want;
  } cases[] = {
      {json{{"page", json::object()}}, "{\n  \"authored_with\": [\n    \"a\",\n    \"b\"\n  ]\n}"},
      {json{{"page", {{"metadata", 5}}}}, "{\n  \"authored_with\": [\n    \"a\",\n    \"b\"\n  ]\n}"},
      {json{{"page", {{"metadata", "[]"}}}}, "{\n  \"authored_with\": [\n    \"a\",\n    \"b\"\n  ]\n}"},
      {json{{"page", {{"metadata", "{} trailing"}}}}, "{\n  \"authored_with\": [\n    \"a\",\n    \"b\"\n  ]\n}"},
      {json{{"page", {{"metadata", R"({"x": 1, "authored_with": ["old"]})"}}}},
       "{\n  \"authored_with\": [\n    \"a\",\n    \"b\"\n  ],\n  \"x\": 1\n}"},
  };
  for (const auto& c : cases) {
    auto body = authored_with_metadata(c.page_get.dump(), authors);
    ASSERT_TRUE(body.ok());
    EXPECT_EQ(*body, c.want) << c.page_get.dump();
  }
  // Unusable metadata is tolerated, but a page reply that is not JSON at all is an error.
  auto bad = authored_with_metadata("not json", authors);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "page get returned non-JSON");
  EXPECT_EQ(bad.error().causes.size(), 1u);
}

TEST(ExportWikiFiles, SizesStatusesAndNames) {
  // A megabyte here is 1048576 bytes: 5767168 / 1048576 = 5.5.
  EXPECT_EQ(megabytes_text(5767168), "5.5");
  EXPECT_EQ(megabytes_text(0), "0.0");
  ExitStatus exited;
  // This is a raw wait status, which keeps the exit code in the second byte; a bare signal number
  // in the low bits, as below, means death by signal.
  exited.raw = 2 << 8;
  EXPECT_EQ(exit_words(exited), "exit 2");
  ExitStatus killed;
  killed.raw = SIGKILL;
  EXPECT_EQ(exit_words(killed), "signal 9");
  // The root folder has no last name to show, so a fixed title is used.
  EXPECT_EQ(project_display_name("/"), "tscircuit board");
  EXPECT_EQ(project_display_name("/x/soic-blinker"), "soic-blinker");
  // The invalid byte becomes U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(project_display_name("/x/b\xff"), "b\xEF\xBF\xBD");
  EXPECT_EQ(home_not_set_error(nullptr).message, "$HOME not set");
}

TEST(CopyDirRecursive, FilesAndFoldersOnlyHiddenIncluded) {
  TempProject src, dst;
  spit(src.dir() / "a.tsx", "A");
  spit(src.dir() / ".hidden", "H");
  spit(src.dir() / "sub/deep/b.tsx", "B");
  // The link's target is a regular file in the same tree, so it is skipped for being a link and
  // not for where it leads.
  fs::create_symlink(src.dir() / "a.tsx", src.dir() / "link.tsx");
  // Opening a FIFO for reading normally blocks until a writer appears, so a copy that tried it
  // could hang.
  ASSERT_EQ(mkfifo((src.dir() / "pipe").c_str(), 0600), 0);
  fs::permissions(src.dir() / "a.tsx", fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec);
  ASSERT_TRUE(copy_dir_recursive(src.dir().string(), (dst.dir() / "lib").string()).ok());
  EXPECT_EQ(slurp(dst.dir() / "lib/a.tsx"), "A");
  EXPECT_EQ(slurp(dst.dir() / "lib/.hidden"), "H");
  EXPECT_EQ(slurp(dst.dir() / "lib/sub/deep/b.tsx"), "B");
  // symlink_status looks at the entry itself; plain exists would follow a copied link and miss it
  // if it dangled.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dst.dir() / "lib/link.tsx")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dst.dir() / "lib/pipe")));
  EXPECT_EQ(fs::status(dst.dir() / "lib/a.tsx").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);

  auto missing = copy_dir_recursive((src.dir() / "nope").string(), (dst.dir() / "x").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().one_line(),
            "reading folder " + (src.dir() / "nope").string() + ": No such file or directory (os error 2)");
}

// Project entries as the staging check meets them: [name, how it is made,
// admitted]. An outside file holds "SECRET", the project's own "ours".
TEST(ProjectFileCheck, RegularFilesInsideTheProjectOnly) {
  TempProject project, outside;
  spit(outside.dir() / "secret", "SECRET");
  spit(project.dir() / "real.json", "ours");
  const fs::path secret = outside.dir() / "secret";
  struct Case {
    const char* name;
    // Creates the entry at the given path; the missing case creates nothing.
    std::function<void(const fs::path& at)> make;
    bool admitted;
  };
  const Case cases[] = {
      {"plain", [](const fs::path& at) { spit(at, "ours"); }, true},
      {"link inside", [](const fs::path& at) { fs::create_symlink("real.json", at); }, true},
      {"link outside", [&](const fs::path& at) { fs::create_symlink(secret, at); }, false},
      {"link to a device", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); }, false},
      {"dangling link", [](const fs::path& at) { fs::create_symlink("nowhere", at); }, false},
      {"fifo", [](const fs::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }, false},
      {"folder", [](const fs::path& at) { fs::create_directory(at); }, false},
      {"missing", [](const fs::path&) {}, false},
  };
  for (const Case& c : cases) {
    const fs::path at = project.dir() / (std::string(c.name) + ".json");
    const fs::path staged = project.dir() / "staged" / c.name;
    fs::create_directories(staged.parent_path());
    c.make(at);
    Status copied;
    // Opens, checks and copies in one call, with stderr captured because a refusal prints its
    // reason there.
    const auto printed = testing::capture([&] { copied = copy_project_file(at, project.dir(), staged); });
    EXPECT_EQ(copied.ok(), c.admitted) << c.name;
    if (c.admitted) {
      // For the inside link this is the content of real.json: the relative target resolves from
      // the link's own folder.
      EXPECT_EQ(slurp(staged), "ours") << c.name;
      EXPECT_EQ(printed.err, "") << c.name;
    } else {
      // A refusal must leave no staged entry, not even an empty file or a link.
      EXPECT_FALSE(fs::exists(fs::symlink_status(staged))) << c.name;
      // All refusals share this wording, including the one for a file that does not exist.
      EXPECT_EQ(printed.err, "ERROR: " + at.string() +
                                 " is not a regular file inside the project \xE2\x80\x94 not "
                                 "publishing it\n")
          << c.name;
      EXPECT_EQ(copied.error().message, "project file outside the project") << c.name;
    }
  }
}

// Another process swaps the checked name for a link to an outside file
// before the copy: the staged bytes are still the checked file's.
TEST(ProjectFileCheck, StagesWhatTheCheckOpenedWhenTheNameIsSwappedForALink) {
  TempProject project, outside;
  const fs::path secret = outside.dir() / "secret";
  spit(secret, "SECRET");
  // After a removal the content survives only through the open descriptor; after a rename it also
  // lives on under another name. The copy has to work in both cases.
  const std::pair<const char*, void (*)(const fs::path&)> swaps[] = {
      {"removed", [](const fs::path& at) { fs::remove(at); }},
      {"renamed away", [](const fs::path& at) { fs::rename(at, at.string() + ".old"); }},
  };
  for (const auto& [how, move_away] : swaps) {
    const fs::path at = project.dir() / (std::string("circuit-") + how + ".json");
    spit(at, "ours");
    // A distinct mode, 0640, shows that the permissions also come from the opened file.
    fs::permissions(at, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    auto opened = open_project_file(at, project.dir());
    ASSERT_TRUE(opened.ok()) << how;
    move_away(at);
    // From here on, opening the name again would read SECRET.
    fs::create_symlink(secret, at);
    const fs::path staged = project.dir() / (std::string("staged-") + how);
    ASSERT_TRUE(copy_opened_file(*opened, staged).ok()) << how;
    EXPECT_EQ(slurp(staged), "ours") << how;
    EXPECT_EQ(fs::status(staged).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << how;
  }
}

// lib/ packed from the folder its check opened: neither lib itself nor a
// folder or file inside it swapped for a link afterwards is followed.
TEST(CopyDirRecursive, FromTheOpenedFolderNeverThroughALinkSwappedIn) {
  TempProject project, outside, dst;
  spit(outside.dir() / "secret.tsx", "SECRET");
  spit(project.dir() / "lib/index.tsx", "index");
  spit(project.dir() / "lib/a.tsx", "A");
  spit(project.dir() / "lib/sub/b.tsx", "B");
  // The open folder is kept across the swaps below and stays bound to the original directory
  // whatever its name becomes.
  auto opened = open_project_folder((project.dir() / "lib").string(), project.dir().string());
  ASSERT_TRUE(opened.ok());

  const fs::path moved = project.dir() / "lib.moved";
  // The directory moves away and a link to the outside folder takes its name, so the path passed
  // to the copy now leads outside.
  fs::rename(project.dir() / "lib", moved);
  fs::create_directory_symlink(outside.dir(), project.dir() / "lib");
  // Inside the moved directory a file and a subfolder are also replaced by links, which covers
  // swaps below the top level.
  fs::remove(moved / "a.tsx");
  fs::create_symlink(outside.dir() / "secret.tsx", moved / "a.tsx");
  fs::rename(moved / "sub", moved / "sub.moved");
  fs::create_directory_symlink(outside.dir(), moved / "sub");

  ASSERT_TRUE(copy_dir_recursive(*opened, (project.dir() / "lib").string(), (dst.dir() / "lib").string()).ok());
  EXPECT_EQ(slurp(dst.dir() / "lib/index.tsx"), "index");
  // The renamed subfolder is copied under its new name, since entries are listed at copy time and
  // not when the folder was opened.
  EXPECT_EQ(slurp(dst.dir() / "lib/sub.moved/b.tsx"), "B");
  // secret.tsx would show up at the top if lib's path were followed, and under sub if the inner
  // link were.
  for (const char* gone : {"lib/a.tsx", "lib/sub", "lib/secret.tsx", "lib/sub/secret.tsx"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(dst.dir() / gone))) << gone;

  // The link now at lib's place is refused as a folder outside the project.
  bool admitted = true;
  const auto printed = testing::capture(
      [&] { admitted = open_project_folder((project.dir() / "lib").string(), project.dir().string()).ok(); });
  EXPECT_FALSE(admitted);
  EXPECT_EQ(printed.err, "ERROR: " + (project.dir() / "lib").string() +
                             " is not a folder inside the project \xE2\x80\x94 not publishing it\n");
}

TEST(WorkFolder, PrivateAndReplacingEarlierRunsOfOurs) {
  TempProject t;
  const std::string temp = (t.dir() / "tmp").string();  // made when missing
  auto first = make_work_folder(temp, "brixel-export-demo.");
  ASSERT_TRUE(first.ok()) << first.error().one_line();
  struct stat st;
  ASSERT_EQ(lstat(first->c_str(), &st), 0);
  // The mask includes the setuid, setgid and sticky bits, so the mode must be exactly 0700.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // The name is the prefix plus six generated characters; cleanup recognizes earlier folders by
  // that shape.
  EXPECT_EQ(fs::path(*first).filename().string().size(), std::string("brixel-export-demo.").size() + 6);
  // A nested leftover means the old folder must be removed with everything in it.
  spit(fs::path(*first) / "viewer/left-over", "x");

  // Not ours to remove: other slugs, other names, and a link to a folder
  // (removed would be what it points to).
  TempProject elsewhere;
  spit(elsewhere.dir() / "keep", "k");
  // The suffix linked has exactly six letters, so the name fits the pattern and only being a link
  // spares it.
  fs::create_directory_symlink(elsewhere.dir(), fs::path(temp) / "brixel-export-demo.linked");
  fs::create_directories(fs::path(temp) / "brixel-export-demo2.abc123/x");
  fs::create_directories(fs::path(temp) / "brixel-export-demo");
  // Seven characters after the prefix, one too many to match.
  fs::create_directories(fs::path(temp) / "brixel-export-demo.ab12cdX");

  auto second = make_work_folder(temp, "brixel-export-demo.");
  ASSERT_TRUE(second.ok());
  EXPECT_NE(*first, *second);
  // Making a folder removes the earlier one with the same prefix, so a path from a previous call
  // is no longer usable.
  EXPECT_FALSE(fs::exists(*first));
  EXPECT_TRUE(fs::is_empty(*second));
  EXPECT_EQ(slurp(elsewhere.dir() / "keep"), "k");
  for (const char* kept : {"brixel-export-demo.linked", "brixel-export-demo2.abc123/x", "brixel-export-demo",
                           "brixel-export-demo.ab12cdX"})
    EXPECT_TRUE(fs::exists(fs::symlink_status(fs::path(temp) / kept))) << kept;
}

TEST(MoveIntoPlace, ReplacesOurFileOrLinkWithoutFollowingIt) {
  TempProject t;
  const fs::path target = t.dir() / "target-of-link";
  spit(target, "precious");
  const fs::path place = t.dir() / "demo-tsci-viewer.tar.gz";
  struct Case {
    const char* what;
    // The target is passed in because these captureless lambdas convert to plain function
    // pointers.
    void (*plant)(const fs::path& place, const fs::path& target);
  };
  const Case cases[] = {
      {"nothing there", [](const fs::path&, const fs::path&) {}},
      {"an old file of ours", [](const fs::path& p, const fs::path&) { spit(p, "old"); }},
      {"a link of ours", [](const fs::path& p, const fs::path& to) { fs::create_symlink(to, p); }},
      {"a dangling link", [](const fs::path& p, const fs::path& to) { fs::create_symlink(to.string() + "-none", p); }},
  };
  for (const Case& c : cases) {
    // Clears the previous round's result; remove deletes a link itself and not what it points to.
    fs::remove(place);
    c.plant(place, target);
    spit(t.dir() / "written", "bundle");
    auto placed = move_into_place((t.dir() / "written").string(), place.string());
    ASSERT_TRUE(placed.ok()) << c.what;
    EXPECT_EQ(*placed, Placed::Moved) << c.what;
    EXPECT_FALSE(fs::is_symlink(place)) << c.what;
    EXPECT_EQ(slurp(place), "bundle") << c.what;
    // Writing through the link, instead of replacing it, would have changed this file.
    EXPECT_EQ(slurp(target), "precious") << c.what;
    // The source name is gone afterwards, so the caller has nothing left to clean up there.
    EXPECT_FALSE(fs::exists(t.dir() / "written")) << c.what;
  }
  auto missing = move_into_place((t.dir() / "nope").string(), place.string());
  EXPECT_FALSE(missing.ok());
}

}  // namespace
}  // namespace brixel
