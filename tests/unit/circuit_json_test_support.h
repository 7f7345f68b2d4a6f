// Test support for the board-analysis units: throwaway project folders and
// capture of what a call writes on standard output and standard error.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/file_read.h"
#include "temp_folder.h"

namespace brixel::testing {

struct Output {
  std::string out;
  std::string err;
};

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void spit(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Runs fn with descriptors 1 and 2 pointing at files, then restores them.
inline Output capture(const std::function<void()>& fn) {
  std::string out_name = (temp_root() / "brixel-unit-out-XXXXXX").string();
  std::string err_name = (temp_root() / "brixel-unit-err-XXXXXX").string();
  int out_fd = mkstemp(out_name.data());
  int err_fd = mkstemp(err_name.data());
  std::fflush(stdout);
  std::fflush(stderr);
  int saved_out = dup(1), saved_err = dup(2);
  dup2(out_fd, 1);
  dup2(err_fd, 2);
  fn();
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  close(out_fd);
  close(err_fd);
  Output o{slurp(out_name), slurp(err_name)};
  unlink(out_name.c_str());
  unlink(err_name.c_str());
  return o;
}

// A fresh project folder under the temporary folder, removed on destruction.
class TempProject : public TempFolder {
 public:
  TempProject() : TempFolder("brixel-unit-proj") {}

  std::filesystem::path circuit() const { return dir() / "dist/lib/index/circuit.json"; }
  std::filesystem::path walkthrough() const { return dir() / "walkthrough.json"; }

  void write_circuit(const std::string& text) const { spit(circuit(), text); }
  void write_package(const std::string& text) const { spit(dir() / "package.json", text); }
  void write(const std::string& rel, const std::string& text) const { spit(dir() / rel, text); }
};

// What a hostile project can put under a file's name so that a plain read
// hangs (a FIFO without a writer) or never ends (/dev/zero), and what the
// reader of project files says instead.
struct SpecialFile {
  const char* what;
  std::function<void(const std::filesystem::path&)> plant;
  std::string error;
};

inline std::vector<SpecialFile> special_files() {
  namespace fs = std::filesystem;
  auto parent = [](const fs::path& p) { fs::create_directories(p.parent_path()); };
  return {
      {"a FIFO",
       [=](const fs::path& p) {
         parent(p);
         (void)mkfifo(p.c_str(), 0600);
       },
       "not a regular file"},
      {"a /dev/zero link",
       [=](const fs::path& p) {
         parent(p);
         fs::create_symlink("/dev/zero", p);
       },
       "not a regular file"},
      {"a folder", [](const fs::path& p) { fs::create_directories(p); }, "not a regular file"},
      {"a sparse file over the bound",
       [=](const fs::path& p) {
         spit(p, "");
         (void)truncate(p.c_str(), kMaxProjectFileBytes + 1);
       },
       "larger than " + std::to_string(kMaxProjectFileBytes) + " bytes"},
  };
}

}  // namespace brixel::testing
