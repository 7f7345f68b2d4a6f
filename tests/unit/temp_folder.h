// A fresh folder for one test under the temporary folder (TMPDIR, else /tmp),
// removed with everything in it when the object goes.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace brixel::testing {

// TMPDIR when set and not empty, else /tmp: the program's own rule.
inline std::filesystem::path temp_root() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? std::filesystem::path(tmp) : std::filesystem::path("/tmp");
}

class TempFolder {
 public:
  // The folder's name is prefix and six random characters. A test cannot run
  // without it, so a failure ends the process rather than leave a relative path.
  explicit TempFolder(const std::string& prefix = "brixel-unit") {
    std::string name = (temp_root() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(name.data()) == nullptr) {
      std::perror(("mkdtemp " + name).c_str());
      std::abort();
    }
    dir_ = name;
  }
  ~TempFolder() {
    std::error_code ec;
    // A test may have taken the folder's own write permission away.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(dir_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

}  // namespace brixel::testing
