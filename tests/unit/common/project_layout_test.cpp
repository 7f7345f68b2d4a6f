#include "common/project_layout.h"

#include <gtest/gtest.h>

namespace brixel {
namespace {

namespace fs = std::filesystem;

// The text forms join as written, so the paths shown and the cache keys
// built from them stay what they were; the path forms follow the path.
TEST(ProjectLayout, Joins) {
  EXPECT_EQ(build_folder("/p"), "/p/dist/lib/index");
  EXPECT_EQ(build_file(std::string("/p"), kCircuitJson), "/p/dist/lib/index/circuit.json");
  EXPECT_EQ(build_file(std::string("/p/"), kBoardGlb), "/p//dist/lib/index/3d.glb");
  EXPECT_EQ(build_file(fs::path("/p/"), kPcbSvg), fs::path("/p/dist/lib/index/pcb.svg"));
  EXPECT_EQ(build_file(fs::path(""), kSchematicSvg), fs::path("dist/lib/index/schematic.svg"));
  EXPECT_EQ(project_tsci(std::string("/p")), "/p/node_modules/.bin/tsci");
  EXPECT_EQ(project_tsci(fs::path("/p/")), fs::path("/p/node_modules/.bin/tsci"));
}

}  // namespace
}  // namespace brixel
