// Cache rules shared by the re-bake, chip-model and speech caches, and the
// chip-model route's use of them with the converter stand-in.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "circuit_json_test_support.h"
#include "common/atomic_file.h"
#include "server/project/cache_files.h"
#include "server/project/chip_models.h"
#include "server/project/glb_rebake.h"
#include "server/routes/tts_relay.h"
#include "temp_folder.h"

namespace brixel {
namespace {

namespace fs = std::filesystem;

// tests/unit/server/ -> tests/stand-ins/
fs::path stand_ins() { return fs::path(BRIXEL_SOURCE_DIR) / "tests" / "stand-ins"; }

using testing::slurp;

// Gives each test a folder of its own. dir_ is a reference into folder_, so folder_ has to stay
// declared first: members are initialised in that order.
class TempDir : public ::testing::Test {
 protected:
  testing::TempFolder folder_{"brixel-cache-test"};
  const fs::path& dir_ = folder_.dir();
};

TEST_F(TempDir, SharedTmpFoldersAreMadePrivate) {
  const fs::path cache = dir_ / "a" / "b";
  ASSERT_TRUE(prepare_cache_dir(cache.string()).ok());
  // The missing parent is checked as well as the folder asked for. The mask 077 keeps the group's
  // and others' bits: 0700 leaves 0, while 0750 would leave 050.
  for (const fs::path& p : {dir_ / "a", cache}) {
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << p;
  }
  EXPECT_TRUE(prepare_cache_dir(cache.string()).ok()) << "an existing private folder is used";
}

TEST_F(TempDir, SharedTmpFolderOpenToOthersIsRefused) {
  const fs::path cache = dir_ / "open";
  fs::create_directory(cache);
  // Set apart from the creation, because the umask cuts the mode of a new folder: under 022 it
  // would come out as 0755, which is accepted below.
  chmod(cache.c_str(), 0777);
  auto status = prepare_cache_dir(cache.string());
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().message.find("writable by other users"), std::string::npos);

  // The write bits decide: 0775 carries the group's 020, while 0755 has neither 020 nor 002.
  chmod(cache.c_str(), 0775);
  EXPECT_FALSE(prepare_cache_dir(cache.string()).ok()) << "group-writable is refused too";
  chmod(cache.c_str(), 0755);
  EXPECT_TRUE(prepare_cache_dir(cache.string()).ok()) << "readable by others is fine";

  // A link where the folder should be is refused, even to a good folder.
  fs::create_directory_symlink(cache, dir_ / "link");
  // The target is at 0755 and was accepted just above, so the link itself is what gets refused.
  EXPECT_FALSE(prepare_cache_dir((dir_ / "link").string()).ok());
}

TEST_F(TempDir, SharedTmpFolderOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  const fs::path cache = dir_ / "theirs";
  fs::create_directory(cache);
  // A private mode keeps the check on write bits out of play, so the owner is the one thing left
  // to refuse.
  chmod(cache.c_str(), 0700);
  ASSERT_EQ(chown(cache.c_str(), 65534, 65534), 0);
  auto status = prepare_cache_dir(cache.string());
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().message.find("belongs to another user"), std::string::npos);
}

TEST_F(TempDir, EntriesAreCompleteNonEmptyFilesReachedWithoutLinks) {
  const std::string entry = (dir_ / "x.glb").string();
  EXPECT_FALSE(read_cache_entry(entry).ok()) << "missing";
  std::ofstream(entry) << "";
  EXPECT_FALSE(read_cache_entry(entry).ok()) << "empty";
  // Writes over the empty file left by the step before: a useless entry must not block its own
  // refill.
  ASSERT_TRUE(write_cache_entry(entry, "bytes").ok());
  ASSERT_TRUE(read_cache_entry(entry).ok());
  EXPECT_EQ(*read_cache_entry(entry), "bytes");

  std::ofstream(dir_ / "real.glb") << "elsewhere";
  fs::create_symlink(dir_ / "real.glb", dir_ / "link.glb");
  EXPECT_FALSE(read_cache_entry((dir_ / "link.glb").string()).ok()) << "a link is no entry";
  EXPECT_LT(open_cache_entry((dir_ / "link.glb").string()), 0);

  // A temporary that never got written, or stayed empty, makes no entry.
  const std::string next = (dir_ / "y.glb").string();
  // Nothing was written under this temporary name, so the commit has no file to move into place.
  EXPECT_FALSE(commit_cache_file(temp_path_beside(next), next).ok());
  std::string temp = temp_path_beside(next);
  std::ofstream(temp) << "";
  // A failed commit also clears up: the two checks below want the temporary gone and no entry
  // made.
  EXPECT_FALSE(commit_cache_file(temp, next).ok());
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_FALSE(fs::exists(next));
  // Two calls for one target give two names, so writers filling the same entry at once do not
  // share a temporary.
  EXPECT_NE(temp_path_beside(next), temp_path_beside(next));

  int files = 0;
  for (auto& e : fs::directory_iterator(dir_)) files += e.path().filename().string().find(".tmp-") != std::string::npos;
  EXPECT_EQ(files, 0) << "no temporary file is left behind";
}

TEST(CacheNames, RebakeAndSpeech) {
  EXPECT_EQ(rebake_cache_name(2048, "[]"), "91c79c1fb5bbe19a-2048.glb");
  // The text is hashed as it stands, not as parsed JSON: both spell an empty array, yet the names
  // differ.
  EXPECT_NE(rebake_cache_name(2048, "[ ]"), rebake_cache_name(2048, "[]"));
  // The size goes into the hash too, not just into the suffix, so the first 16 digits change with
  // it.
  EXPECT_NE(rebake_cache_name(4096, "[]").substr(0, 16), "91c79c1fb5bbe19a");
  EXPECT_TRUE(rebake_cache_name(64, "").ends_with("-64.glb"));

  // The first 16 hex digits of SHA-256 over text|voice|rate.
  EXPECT_EQ(tts_cache_name("Hello", "en-US-AndrewNeural", "+0%"), "df73a25ea090be92.mp3");
  EXPECT_NE(tts_cache_name("Hello ", "en-US-AndrewNeural", "+0%"), "df73a25ea090be92.mp3");
  EXPECT_EQ(tts_cache_name("", "", ""), "565d240f5343e625.mp3");  // SHA-256 of "||"
}

TEST(CacheDirs, FollowHomeAndTmpdir) {
  const char* home = std::getenv("HOME");
  // Copied before the first setenv, which may invalidate the pointer from getenv. From then on the
  // pointer serves only to tell whether the variable was set.
  const std::string saved_home = home ? home : "";
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(rebake_cache_dir(), "/home/someone/.cache/brixel/rebakes");
  EXPECT_EQ(chip_glb_cache_dir(), "/home/someone/.cache/brixel/chip-glb");
  unsetenv("HOME");
  EXPECT_EQ(rebake_cache_dir(), "/tmp/.cache/brixel/rebakes");
  EXPECT_EQ(chip_glb_cache_dir(), "/tmp/.cache/brixel/chip-glb");
  // The byte 0xff occurs nowhere in valid UTF-8, and such a home falls back to /tmp just like an
  // unset one.
  setenv("HOME", "/home/\xff", 1);
  EXPECT_EQ(rebake_cache_dir(), "/tmp/.cache/brixel/rebakes");
  if (home) setenv("HOME", saved_home.c_str(), 1);

  const char* tmp = std::getenv("TMPDIR");
  const std::string saved_tmp = tmp ? tmp : "";
  unsetenv("TMPDIR");
  EXPECT_EQ(tts_cache_dir(), "/tmp/brixel-tts");
  setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ(tts_cache_dir(), "/var/tmp/brixel-tts");
  if (tmp)
    setenv("TMPDIR", saved_tmp.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

// chip_glb_for_refdes with the converter stand-in on PATH and a private cache.
class ChipModels : public TempDir {
 protected:
  void SetUp() override {
    TempDir::SetUp();
    project_ = dir_ / "project";
    cache_ = dir_ / "cache";
    fs::create_directories(project_ / "lib");
    // The parts cover the lookup's outcomes: U1 has a mapping, U2 differs from it only in case and
    // has none, and Q1 and Q2 name one model in two ways.
    std::ofstream(project_ / "lib" / "index.tsx")
        << "<chip name=\"U1\" footprint=\"soic8\" />\n<chip name=\"U2\" footprint=\"SOIC8\" />\n"
           "<transistor name=\"Q1\" footprint=\"sot23\" /><transistor name=\"Q2\" footprint=\"sot23_3\" />\n";
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    setenv("PATH", (stand_ins().string() + ":" + saved_path_).c_str(), 1);
    log_ = dir_ / "step2glb.log";
    setenv("STANDIN_STEP2GLB_LOG", log_.c_str(), 1);
    unsetenv("STANDIN_STEP2GLB_MODE");
  }
  // The environment belongs to the whole process, so whatever is left set here would reach the
  // tests that run after this one.
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    unsetenv("STANDIN_STEP2GLB_LOG");
    unsetenv("STANDIN_STEP2GLB_MODE");
    TempDir::TearDown();
  }
  Result<std::string> glb(const char* refdes) {
    return chip_glb_for_refdes(footprints_, project_.string(), refdes, cache_.string());
  }
  // Counts the log's lines, one for each run. If the converter never ran there is no log, the
  // stream fails to open and the count is 0.
  int converter_runs() {
    std::ifstream in(log_);
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }
  FootprintScan footprints_;
  fs::path project_, cache_, log_;
  std::string saved_path_;
};

TEST_F(ChipModels, ConvertsOnceThenServesTheCache) {
  auto first = glb("U1");
  ASSERT_TRUE(first.ok()) << first.error().one_line();
  EXPECT_TRUE(first->starts_with("glTF"));
  // The slash between library and model becomes two underscores, so the entry is one file directly
  // in the cache folder.
  const fs::path entry = cache_ / "Package_SO__SOIC-8_3.9x4.9mm_P1.27mm.glb";
  EXPECT_EQ(slurp(entry), *first);
  // Parsing the whole log as one JSON value works only while it holds a single run; a second line
  // would make parse throw.
  auto args = nlohmann::json::parse(slurp(log_));
  ASSERT_EQ(args.size(), 4u);
  EXPECT_EQ(args[0], "from-library");
  EXPECT_EQ(args[1], "Package_SO/SOIC-8_3.9x4.9mm_P1.27mm");
  EXPECT_EQ(args[2], "--out");
  EXPECT_TRUE(args[3].get<std::string>().starts_with(entry.string() + ".tmp-")) << args[3];

  // Cached: the converter is not needed any more.
  setenv("PATH", "/nonexistent", 1);
  auto again = glb("U1");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(converter_runs(), 1);
}

TEST_F(ChipModels, AliasesShareOneEntry) {
  ASSERT_TRUE(glb("Q1").ok());
  ASSERT_TRUE(glb("Q2").ok());
  // The entry is named after the model and not the alias, so the file made for sot23 also answers
  // sot23_3.
  EXPECT_EQ(converter_runs(), 1);
  EXPECT_TRUE(fs::exists(cache_ / "Package_TO_SOT_SMD__SOT-23.glb"));
}

TEST_F(ChipModels, Errors) {
  EXPECT_EQ(glb("U-1").error().message, "invalid refdes");
  EXPECT_EQ(glb("").error().message, "invalid refdes");
  EXPECT_EQ(glb("U9").error().message, "no footprint prop for 'U9' in lib/*.tsx");
  // The lookup minds case: "soic8" is in the table, "SOIC8" is not.
  EXPECT_EQ(glb("U2").error().message, "no kicad mapping for footprint 'SOIC8' \u2014 add to TSCIRCUIT_TO_KICAD");

  setenv("STANDIN_STEP2GLB_MODE", "fail", 1);
  auto failed = glb("U1");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message,
            "step2glb from-library Package_SO/SOIC-8_3.9x4.9mm_P1.27mm failed: error: no 3D model "
            "\"Package_SO/SOIC-8_3.9x4.9mm_P1.27mm.step\" in the library\nsearched \"/usr/share/kicad/3dmodels\"");
  for (const char* mode : {"empty", "zero"}) {
    setenv("STANDIN_STEP2GLB_MODE", mode, 1);
    EXPECT_FALSE(glb("U1").ok()) << mode;
  }
  // No run left an entry or a temporary behind.
  EXPECT_TRUE(fs::is_empty(cache_));

  // Replaces the whole PATH, so step2glb cannot even be started; that is reported differently from
  // a run that started and failed.
  setenv("PATH", "/nonexistent", 1);
  auto missing = glb("U1");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().message.starts_with("step2glb spawn failed: ")) << missing.error().message;
}

TEST_F(ChipModels, EmptyEntryIsConvertedAgain) {
  fs::create_directories(cache_);
  // Without this a umask of 002 would leave the folder at 0775, and it would be refused before the
  // empty entry is looked at.
  chmod(cache_.c_str(), 0700);
  std::ofstream(cache_ / "Package_SO__SOIC-8_3.9x4.9mm_P1.27mm.glb") << "";
  auto got = glb("U1");
  ASSERT_TRUE(got.ok());
  EXPECT_FALSE(got->empty());
  EXPECT_EQ(converter_runs(), 1);
}

TEST_F(ChipModels, OpenCacheFolderIsNotUsed) {
  fs::create_directories(cache_);
  chmod(cache_.c_str(), 0777);
  auto got = glb("U1");
  ASSERT_FALSE(got.ok());
  EXPECT_NE(got.error().message.find("writable by other users"), std::string::npos);
  // The refusal comes before any conversion, so no work is spent on a result that could not be
  // stored.
  EXPECT_EQ(converter_runs(), 0);
}

TEST(ChipModelTable, AliasesAndPairs) {
  const auto& table = tscircuit_to_kicad();
  EXPECT_EQ(table.size(), 29u);
  std::set<std::pair<std::string, std::string>> pairs;
  for (const auto& [alias, pair] : table) pairs.insert(pair);
  // 29 aliases lead to 23 distinct pairs, so six are repeats. A new alias for a known model raises
  // only the first number, a new model both.
  EXPECT_EQ(pairs.size(), 23u);
  EXPECT_EQ(table.at("vq100"), table.at("lqfp100"));
  EXPECT_EQ(table.at("0805"), std::make_pair(std::string("Resistor_SMD"), std::string("R_0805_2012Metric")));
  EXPECT_EQ(table.count("SOIC8"), 0u);
}

}  // namespace
}  // namespace brixel
