// Texture resolution by board size, and the build GLB's stamp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "server/routes/glb_serving.h"
#include "temp_folder.h"

namespace brixel {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh temporary project with the build folder already made, because opening a
// file stream creates no directories.
class BoardProject : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir_ / "dist/lib/index"); }
  // Opening the stream truncates the file, so each call replaces the previous circuit; the
  // temporary stream closes at the end of the statement, before the code under test reads the
  // file.
  void circuit(const std::string& text) {
    std::ofstream(dir_ / "dist/lib/index/circuit.json", std::ios::binary) << text;
  }
  testing::TempFolder folder_{"brixel-glb-test"};
  // Refers into folder_, so folder_ has to stay declared first: members are initialised in
  // declaration order.
  const fs::path& dir_ = folder_.dir();
};

TEST_F(BoardProject, ResolutionFollowsTheBoardsLargestSide) {
  struct Case {
    const char* circuit;
    uint32_t want;
  };
  // The larger side picks the step: above 0 and below 100 gives 2048, 100 to 200 gives 4096, more
  // gives 8192. No usable size, or no array of elements, gives 1024. So 200 by 10 still gets 4096,
  // while 200.5 by 10 gets 8192.
  const Case cases[] = {
      {R"([{"type":"pcb_board","width":99.9,"height":50}])", 2048},
      {R"([{"type":"pcb_board","width":100,"height":100}])", 4096},
      {R"([{"type":"pcb_board","width":200,"height":10}])", 4096},
      {R"([{"type":"pcb_board","width":200.5,"height":10}])", 8192},
      {R"([{"type":"pcb_board","width":10,"height":300}])", 8192},
      {R"([{"type":"pcb_board","width":0,"height":0}])", 1024},
      {R"([{"type":"pcb_board"}])", 1024},
      {R"([{"type":"pcb_board","width":-5,"height":-1}])", 1024},
      {R"([{"type":"pcb_board","width":"150","height":30}])", 2048},  // a string counts as 0
      {R"([{"type":"pcb_board","width":"150","height":150}])", 4096},
      {R"([{"type":"pcb_board","width":30,"height":20},{"type":"pcb_board","width":500,"height":500}])", 2048},
      // The board with a size and centre counts, as everywhere else (find_pcb_board).
      {R"([{"type":"pcb_board","width":30,"height":20},{"type":"pcb_board","width":150,"height":1,"center":{"x":0,"y":0}}])",
       4096},
      {R"([1,"x",null,{"no":"type"},{"type":7},{"type":"pcb_board","width":120,"height":1}])", 4096},
      {R"([{"type":"source_component","width":500}])", 1024},
      {R"({"type":"pcb_board","width":50})", 1024},
      {R"([{"type":"pcb_board","width":50,)", 1024},
      {"", 1024},
  };
  for (const auto& c : cases) {
    circuit(c.circuit);
    EXPECT_EQ(pick_texture_resolution(dir_.string()), c.want) << c.circuit;
  }
  // The width of 50 alone would give 2048; the stray byte in the name makes the whole document
  // count as unreadable.
  circuit(std::string("[{\"type\":\"pcb_board\",\"width\":50,\"name\":\"\xff\"}]"));
  EXPECT_EQ(pick_texture_resolution(dir_.string()), 1024u) << "not UTF-8";
  fs::remove(dir_ / "dist/lib/index/circuit.json");
  EXPECT_EQ(pick_texture_resolution(dir_.string()), 1024u) << "missing";
}

TEST_F(BoardProject, StampOfTheBuildGlb) {
  GlbStamp none = board_glb_stamp(dir_.string());
  EXPECT_EQ(none.mtime_ms, 0u);
  EXPECT_EQ(none.size, 0u);

  const fs::path glb = dir_ / "dist/lib/index/3d.glb";
  std::ofstream(glb) << "glTF....";
  // Access and modification time, as seconds and nanoseconds. The stamp cuts to whole
  // milliseconds: 678901234 ns becomes 678, where rounding would give 679.
  struct timespec times[2] = {{1893553445, 678901234}, {1893553445, 678901234}};
  ASSERT_EQ(utimensat(AT_FDCWD, glb.c_str(), times, 0), 0);
  GlbStamp stamp = board_glb_stamp(dir_.string());
  EXPECT_EQ(stamp.mtime_ms, 1893553445678u);
  EXPECT_EQ(stamp.size, 8u);
}

TEST_F(BoardProject, BuildGlbAt1024AndNothingWithoutOne) {
  ServerCaches caches;
  EXPECT_FALSE(open_board_glb(caches, dir_.string(), 1024).has_value());
  std::ofstream(dir_ / "dist/lib/index/3d.glb") << "glTF1234";
  auto glb = open_board_glb(caches, dir_.string(), 1024);
  ASSERT_TRUE(glb.has_value());
  EXPECT_EQ(glb->size, 8u);
  // The descriptor in the result is the caller's to close.
  close(glb->fd);
}

}  // namespace
}  // namespace brixel
