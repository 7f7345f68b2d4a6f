/*
 * Hands a per-port secret from the process that writes it to clients running as the same user,
 * through a small file. The path is worked out afresh from the environment on each call, so
 * writing, reading and removing meet at one file only while XDG_RUNTIME_DIR and HOME stay the
 * same. Writing makes and checks the folder, replaces the file atomically, then notes the new
 * file's identity for the later removal. Reading leaves the folder alone and checks the shape of
 * the text instead.
 */
#include "common/access_token.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "common/atomic_file.h"
#include "common/hex_text.h"
#include "common/lock_file.h"
#include "common/own_files.h"

namespace brixel {
namespace {

constexpr size_t kTokenBytes = 16;
constexpr size_t kTokenHexLength = kTokenBytes * 2;
// A token file holds the token alone; anything longer was not written by us.
constexpr size_t kTokenReadLimit = 64;

// Upper-case digits fail, as does a trailing newline, which would make 33 characters.
bool is_token_text(std::string_view text) {
  return text.size() == kTokenHexLength &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

Error folder_refused(const std::string& folder, const std::string& why) {
  return Error("refusing token folder " + folder + ": " + why);
}

Error io_failure(const std::string& what, int err) { return Error(what, {os_error_text(err)}); }

// "" for the root, so that names joined to it start with one "/".
std::string without_trailing_slashes(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

// HOME when it is an absolute path, else the user's entry in the password file.
std::optional<std::string> home_folder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home);
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  // A user without an entry gives a return of 0 with `found` null, so both are tested.
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
    return std::nullopt;
  // The entry's strings point into `buffer`, so the folder is copied out before that goes away.
  return std::string(found->pw_dir);
}

// The missing folders above `folder`, made 0700; those that exist are
// left as they are (the user's own ~/.cache, say).
Status make_parents(const std::string& folder) {
  // Starting at 1 skips the leading slash. For "/home/u/.cache/brixel/run" the last folder made is
  // "/home/u/.cache/brixel"; the final component is left to the caller.
  for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
    const std::string parent = folder.substr(0, slash);
    if (mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) return io_failure("making token folder " + folder, errno);
  }
  return {};
}

}  // namespace

std::string token_folder(const std::optional<std::string>& runtime_dir, const std::optional<std::string>& home,
                         uid_t uid) {
  // A variable that is set but empty or relative falls through to the home folder.
  if (runtime_dir && runtime_dir->starts_with('/')) return without_trailing_slashes(*runtime_dir) + "/brixel";
  // Not the shared /tmp, where another user could take the name first.
  if (home && home->starts_with('/')) return without_trailing_slashes(*home) + "/.cache/brixel/run";
  return "/tmp/brixel-" + std::to_string(uid);
}

std::string token_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return token_folder(runtime ? std::optional<std::string>(runtime) : std::nullopt, home_folder(), geteuid());
}

std::string token_file_path(uint16_t port) { return token_folder() + "/brixel-" + std::to_string(port) + ".token"; }

Result<std::string> make_access_token() {
  unsigned char bytes[kTokenBytes];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return Error("could not make an access token: no random bytes");
  return lower_hex(bytes, sizeof bytes);
}

Status ensure_token_folder(const std::string& folder) {
  if (Status s = make_parents(folder); !s) return s;
  // An existing name is accepted here whatever it is, so the checks below must follow even when
  // nothing was made.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return io_failure("making token folder " + folder, errno);
  struct stat st;
  // lstat looks at the name itself; stat would follow a link and the next test could never see
  // one.
  if (lstat(folder.c_str(), &st) != 0) return io_failure("checking token folder " + folder, errno);
  if (S_ISLNK(st.st_mode)) return folder_refused(folder, "it is a symbolic link");
  if (!S_ISDIR(st.st_mode)) return folder_refused(folder, "it is not a folder");
  if (st.st_uid != geteuid())
    return folder_refused(folder, "it belongs to another user (uid " + std::to_string(st.st_uid) + ")");
  // Only write bits count: 0755 passes, while 0775 is refused for its group bit.
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return folder_refused(folder, "other users can write to it");
  return {};
}

Status write_access_token(uint16_t port, const std::string& token) {
  if (Status s = ensure_token_folder(token_folder()); !s) return s;
  const std::string path = token_file_path(port);
  FileIdentity written;
  const auto failure = write_file_atomically(
      path, token, [&path] { return temp_path_beside(path); }, 100, 0600, &written);
  if (failure) return io_failure("writing token file " + path, failure->err);
  // `written` is filled in only after the rename has succeeded, so this must come after the
  // failure check.
  note_own_file(path, written);
  return {};
}

void remove_access_token(uint16_t port) { remove_own_file(token_file_path(port)); }

Result<std::optional<std::string>> read_access_token(uint16_t port) {
  const std::string path = token_file_path(port);
  auto text = read_user_file(path, kTokenReadLimit, "token file");
  // Passes on both a read error and the absence of a file; past here the double dereference is
  // valid. An empty file is not absence and fails the next check.
  if (!text || !*text) return text;
  if (!is_token_text(**text)) return Error("token file " + path + " holds no access token");
  return text;
}

bool token_matches(std::string_view expected, std::string_view given) {
  // The lengths must agree first, because the comparison reads expected.size() bytes from both
  // sides.
  if (expected.empty() || given.size() != expected.size()) return false;
  return CRYPTO_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

}  // namespace brixel
