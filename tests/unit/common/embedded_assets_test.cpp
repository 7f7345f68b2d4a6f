// The embedded browser files are present and are what the page expects.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "common/embedded_assets.h"
#include "temp_folder.h"

namespace brixel {
namespace {

// Records a missing file as a failure but goes on with an empty view, so callers can use the
// result directly. EXPECT is needed here because a fatal ASSERT cannot be used in a function that
// returns a value.
std::string_view asset(std::string_view name) {
  auto bytes = embedded_asset(name);
  EXPECT_TRUE(bytes.has_value()) << name;
  return bytes.value_or("");
}

// Counts overlapping matches too, as each search resumes one byte after the last match began: "aa"
// occurs twice in "aaa".
size_t count(std::string_view hay, std::string_view needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string_view::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

// Runs a shell command, returning its standard output.
std::string capture(const std::string& command) {
  // Neither the exit status nor standard error reaches the caller. A command that cannot run shows
  // up as empty output, which the caller has to check for.
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  pclose(pipe);
  return out;
}

TEST(EmbeddedAssets, EveryServedFileIsPresentAndNonEmpty) {
  for (const char* name : {"index.html", "velk.css", "favicon.svg", "preview.html", "js/velk-3d-viewer.min.js",
                           "js/tscircuit-alphabet.js", "js/environmentSpecular.env"}) {
    auto bytes = embedded_asset(name);
    ASSERT_TRUE(bytes.has_value()) << name;
    EXPECT_FALSE(bytes->empty()) << name;
    // Reads one byte past the end of the view on purpose: the data must be followed by a zero that
    // its size does not count.
    EXPECT_EQ(bytes->data()[bytes->size()], '\0') << name << " is not followed by a zero byte";
  }
  EXPECT_FALSE(embedded_asset("missing.js").has_value());
  EXPECT_FALSE(embedded_asset("").has_value());
  EXPECT_FALSE(embedded_asset("/index.html").has_value());
}

TEST(EmbeddedAssets, PageStyleSheetAndScriptsHaveGzipCopies) {
  for (const char* name : {"index.html", "velk.css", "js/velk-3d-viewer.min.js", "js/tscircuit-alphabet.js"}) {
    auto gz = embedded_asset_gzip(name);
    ASSERT_TRUE(gz.has_value()) << name;
    // A gzip stream has at least a 10-byte header and an 8-byte trailer, so anything of 18 bytes
    // or fewer carries no compressed data.
    ASSERT_GT(gz->size(), 18u) << name;
    EXPECT_EQ(gz->substr(0, 3), std::string_view("\x1f\x8b\x08", 3)) << name << " is no gzip stream";
    EXPECT_LT(gz->size(), asset(name).size()) << name;
  }
  for (const char* name :
       {"favicon.svg", "preview.html", "js/environmentSpecular.env", "missing.js", "gzip/index.html"}) {
    EXPECT_FALSE(embedded_asset_gzip(name).has_value()) << name;
  }
  // the copies are no served names of their own
  EXPECT_FALSE(embedded_asset("gzip/index.html").has_value());
}

TEST(EmbeddedAssets, TextsAreApartFromServedFiles) {
  auto script = embedded_text("rebake-glb.mjs");
  ASSERT_TRUE(script.has_value());
  EXPECT_TRUE(script->starts_with("#!/usr/bin/env bun\n"));
  EXPECT_NE(script->find("convertCircuitJsonToGltf"), std::string_view::npos);
  // Both lookups must refuse the other's names, so a text for internal use cannot be fetched as a
  // served file.
  EXPECT_FALSE(embedded_asset("texts/rebake-glb.mjs").has_value());
  EXPECT_FALSE(embedded_text("index.html").has_value());

  bool sorted = true;
  auto files = embedded_files();
  // The strict comparison rejects two equal names as well as a wrong order. Starting at 1 leaves
  // an earlier entry to compare with, and lists of none or one pass.
  for (size_t i = 1; i < files.size(); ++i) sorted = sorted && files[i - 1].name < files[i].name;
  EXPECT_TRUE(sorted);
}

TEST(EmbeddedAssets, PageIsOneDocumentWithItsPiecesFilledIn) {
  std::string_view html = asset("index.html");
  EXPECT_EQ(count(html, "<head>"), 1u);
  // A marker still in the page would mean that its style or script was never put in.
  EXPECT_EQ(html.find("/*@PAGE_STYLE@*/"), std::string_view::npos);
  EXPECT_EQ(html.find("/*@PAGE_SCRIPT@*/"), std::string_view::npos);

  std::string_view preview = asset("preview.html");
  EXPECT_NE(preview.find("<title>brixel preview (no-script fallback)</title>"), std::string_view::npos);
  EXPECT_EQ(preview.find("<script"), std::string_view::npos);
  for (const char* src : {"\"3d.png\"", "\"pcb.svg\"", "\"schematic.svg\""}) {
    EXPECT_NE(preview.find(src), std::string_view::npos) << src;
  }
}

TEST(EmbeddedAssets, StyleSheetCarriesEmbeddedFonts) {
  std::string_view css = asset("velk.css");
  for (const char* rule : {"font-family: 'Familjen Grotesk';", "font-family: 'JetBrains Mono';"}) {
    EXPECT_NE(css.find(rule), std::string_view::npos) << rule;
  }
  EXPECT_EQ(css.find("/*@FONTS@*/"), std::string_view::npos);
  EXPECT_EQ(css.find("url(./"), std::string_view::npos) << "a font still points at a file";
  // Three weights each of two families, latin and latin-ext subsets.
  EXPECT_EQ(count(css, "url(data:font/woff2;base64,"), 12u);
  // One per embedded font, so the count must match the number of data URLs above.
  EXPECT_EQ(count(css, "font-display: swap;"), 12u);
}

TEST(EmbeddedAssets, EnvironmentTextureIsBabylonEnvContainer) {
  std::string_view env = asset("js/environmentSpecular.env");
  ASSERT_GT(env.size(), 9u);
  // Unsigned because values such as 0x86 do not fit a signed char, and braces do not allow the
  // narrowing.
  const unsigned char signature[] = {0x86, 0x16, 0x87, 0x96, 0xF6, 0xD6, 0x96, 0x36};
  EXPECT_EQ(env.substr(0, 8), std::string_view(reinterpret_cast<const char*>(signature), 8));
  // The manifest is JSON text that starts after the 8 signature bytes and runs to the first zero
  // byte. The image data begins right after that zero.
  size_t end = env.find('\0', 8);
  ASSERT_NE(end, std::string_view::npos);
  auto manifest = nlohmann::json::parse(env.substr(8, end - 8));
  EXPECT_EQ(manifest["version"], 1);
  EXPECT_EQ(manifest["width"], 128);
  EXPECT_EQ(manifest["irradiance"]["polynomials"], true);
  for (const char* k : {"x", "y", "z", "xx", "yy", "zz", "yz", "zx", "xy"}) {
    EXPECT_EQ(manifest["irradiance"][k].size(), 3u) << k;
  }
  const auto& mipmaps = manifest["specular"]["mipmaps"];
  ASSERT_EQ(mipmaps.size(), 48u);  // six faces at each of 8 levels
  std::string_view payload = env.substr(end + 1);
  // The images must lie back to back from offset 0. With lengths 100 and 50 the positions are 0
  // and 100, and the sum ends at 150, which must be the payload's size, so gaps, overlaps and
  // trailing bytes all fail.
  uint64_t expected_position = 0;
  for (const auto& m : mipmaps) {
    uint64_t position = m["position"], length = m["length"];
    EXPECT_EQ(position, expected_position);
    // Fatal, because substr below throws when the position lies past the end.
    ASSERT_LE(position + length, payload.size());
    EXPECT_EQ(payload.substr(position, 8), "\x89PNG\r\n\x1a\n");
    expected_position = position + length;
  }
  EXPECT_EQ(expected_position, payload.size());
}

TEST(EmbeddedAssets, AlphabetScriptDefinesExactlyItsNames) {
  std::string_view script = asset("js/tscircuit-alphabet.js");
  // mkstemp replaces the X characters in place, so the path has to be a mutable string, and it
  // holds the real name afterwards.
  std::string path = (testing::temp_root() / "brixel-alphabet-XXXXXX").string();
  int fd = mkstemp(path.data());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, script.data(), script.size()), static_cast<ssize_t>(script.size()));
  close(fd);
  // Run it as a classic script against a bare window object, like a browser would.
  std::string probe =
      "const vm=require('vm');const "
      "w={};vm.runInNewContext(require('fs').readFileSync(process.argv[1],'utf8'),{window:w});"
      "const a=w.TscircuitAlphabet;"
      "console.log(JSON.stringify({keys:Object.keys(a).sort(),chars:Object.keys(a.svgAlphabet).length,"
      "lines:Object.keys(a.lineAlphabet).length,same:a.lineAlphabet===a.glyphLineAlphabet,"
      "A:a.lineAlphabet.A[0],adv:a.glyphAdvanceRatio.A,metrics:a.textMetrics,kern:a.kerningRatio,"
      "svgA:a.svgAlphabet.A}))";
  // The probe sits inside double quotes for the shell, so its JavaScript uses single quotes only
  // and has no dollar sign or backtick. With -e there is no script file, so the path arrives as
  // process.argv[1].
  std::string out = capture("node -e \"" + probe + "\" '" + path + "'");
  unlink(path.c_str());
  // Passing false turns parse exceptions off. Empty output, as when node is not installed, gives a
  // discarded value and fails the next check with the output shown.
  auto got = nlohmann::json::parse(out, nullptr, false);
  ASSERT_FALSE(got.is_discarded()) << out;
  EXPECT_EQ(got["keys"],
            nlohmann::json::parse(R"(["glyphAdvanceRatio","glyphLineAlphabet","glyphWidthRatio","kerningRatio",)"
                                  R"("letterSpacingRatio","lineAlphabet","lineHeightRatio","spaceWidthRatio",)"
                                  R"("strokeWidthRatio","svgAlphabet","textMetrics"])"));
  EXPECT_GE(got["chars"].get<int>(), 82);
  EXPECT_EQ(got["lines"], got["chars"]);
  // The probe compares with ===, so both names must refer to one object and not to equal copies.
  EXPECT_EQ(got["same"], true);
  EXPECT_EQ(got["adv"], 0.692052);
  EXPECT_EQ(got["kern"], nlohmann::json::object());
  EXPECT_EQ(got["metrics"],
            nlohmann::json::parse(R"({"glyphWidthRatio":0.692052,"spaceWidthRatio":0.692052,"lineHeightRatio":1.152,)"
                                  R"("strokeWidthRatio":0.09,"letterSpacingRatio":0})"));
  // The first segment of "A" is its first two path points with y flipped.
  std::string svg_a = got["svgA"];
  double x1, y1, x2, y2;
  // Fatal because the four numbers stay uninitialised unless each is read. A path point at y 0.25
  // must appear in the line alphabet at 0.75.
  ASSERT_EQ(std::sscanf(svg_a.c_str(), "M%lf %lf L%lf %lf", &x1, &y1, &x2, &y2), 4);
  EXPECT_DOUBLE_EQ(got["A"]["x1"].get<double>(), x1);
  EXPECT_DOUBLE_EQ(got["A"]["y1"].get<double>(), 1 - y1);
  EXPECT_DOUBLE_EQ(got["A"]["x2"].get<double>(), x2);
  EXPECT_DOUBLE_EQ(got["A"]["y2"].get<double>(), 1 - y2);
}

TEST(EmbeddedAssets, ViewerBundleDefinesItsGlobal) {
  std::string_view js = asset("js/velk-3d-viewer.min.js");
  EXPECT_TRUE(js.starts_with("var Velk3DViewer=")) << js.substr(0, 40);
}

}  // namespace
}  // namespace brixel
