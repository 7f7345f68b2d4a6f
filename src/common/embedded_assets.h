// Files compiled into the program: the browser files the server hands out
// (some also gzip-compressed at build time, under gzip/) and texts other code
// writes out or installs (under src/assets/texts/).
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace brixel {

struct EmbeddedFile {
  std::string_view name;   // path inside the asset build, e.g. "js/velk-3d-viewer.min.js"
  std::string_view bytes;  // followed in memory by one zero byte
};

// Every embedded file, sorted by name.
std::span<const EmbeddedFile> embedded_files();

// A browser file by its served name ("index.html", "velk.css", "favicon.svg",
// "preview.html", "js/tscircuit-alphabet.js", ...); nothing for unknown names,
// for the compressed copies and for the texts below.
std::optional<std::string_view> embedded_asset(std::string_view name);

// The gzip stream of a browser file, by its served name, when the build
// compressed that file; decoded it is byte for byte embedded_asset(name).
std::optional<std::string_view> embedded_asset_gzip(std::string_view name);

// A text from src/assets/texts/ by its path there ("rebake-glb.mjs",
// "skills/SKILL.md"); adding a file to that folder is all it takes.
std::optional<std::string_view> embedded_text(std::string_view name);

}  // namespace brixel
