// Where a tscircuit project keeps what brixel reads and runs: the folder
// `tsci build` writes, the files in it, the project's own tsci and its entry.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace brixel {

inline constexpr char kBuildFolder[] = "dist/lib/index";
inline constexpr char kCircuitJson[] = "circuit.json";
inline constexpr char kPcbSvg[] = "pcb.svg";
inline constexpr char kSchematicSvg[] = "schematic.svg";
inline constexpr char kBoardGlb[] = "3d.glb";

inline constexpr char kProjectTsci[] = "node_modules/.bin/tsci";
// The board's source, as the build and the re-run push name it (export alone
// honours tscircuit.config.json's "mainEntrypoint").
inline constexpr char kBoardEntry[] = "lib/index.tsx";

// "<project>/dist/lib/index" and "<project>/dist/lib/index/<name>". The text
// forms join with "/" as written; the path forms with the path's own rules.
std::string build_folder(const std::string& project_dir);
std::string build_file(const std::string& project_dir, std::string_view name);
std::filesystem::path build_file(const std::filesystem::path& project, std::string_view name);

// "<project>/node_modules/.bin/tsci"
std::string project_tsci(const std::string& project_dir);
std::filesystem::path project_tsci(const std::filesystem::path& project);

}  // namespace brixel
