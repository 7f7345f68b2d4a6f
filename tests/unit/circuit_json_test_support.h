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
  char out_name[] = "/tmp/brixel-unit-out-XXXXXX";
  char err_name[] = "/tmp/brixel-unit-err-XXXXXX";
  int out_fd = mkstemp(out_name);
  int err_fd = mkstemp(err_name);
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
  unlink(out_name);
  unlink(err_name);
  return o;
}

// A fresh project folder under the temporary folder, removed on destruction.
class TempProject {
 public:
  TempProject() {
    char tmpl[] = "/tmp/brixel-unit-proj-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  ~TempProject() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TempProject(const TempProject&) = delete;
  TempProject& operator=(const TempProject&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path circuit() const { return dir_ / "dist/lib/index/circuit.json"; }
  std::filesystem::path walkthrough() const { return dir_ / "walkthrough.json"; }

  void write_circuit(const std::string& text) const { spit(circuit(), text); }
  void write_package(const std::string& text) const { spit(dir_ / "package.json", text); }
  void write(const std::string& rel, const std::string& text) const { spit(dir_ / rel, text); }

 private:
  std::filesystem::path dir_;
};

}  // namespace brixel::testing
