// Test support for the board-analysis units: throwaway project folders and
// capture of what a call writes on standard output and standard error.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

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

}  // namespace brixel::testing
