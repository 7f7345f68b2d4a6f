// Every file helper's failure names its step and its file, with the
// system's own text as the cause: "reading /p/x.json: No such file ...".
#include "common/file_error.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/atomic_file.h"
#include "common/file_read.h"
#include "common/file_write.h"
#include "common/lock_file.h"
#include "temp_folder.h"

namespace brixel {
namespace {

namespace fs = std::filesystem;

// A helper that succeeds against expectation yields a placeholder error, so the caller's text
// comparison fails and names the case, and error() is not asked of a success.
template <class T>
Error failure_of(const Result<T>& result) {
  return result ? Error("(no failure)") : result.error();
}

// The result here is the other way round from Result: a value means failure. The callback supplies
// the temporary file's path, yet the error is built from the target path, which is the one the
// test expects to see.
Error atomic_failure(const fs::path& path) {
  const auto failure = write_file_atomically(path, "x", [&] { return temp_path_beside(path); });
  return failure ? atomic_write_error(*failure, path) : Error("(no failure)");
}

TEST(FileError, EachHelperNamesItsStepAndFile) {
  testing::TempFolder folder("brixel-file-error-test");
  const fs::path dir = folder.dir();
  const fs::path missing = dir / "missing.json";
  const fs::path latin1 = dir / "latin1.json";
  const fs::path fifo = dir / "fifo";
  const fs::path sub = dir / "sub";
  const fs::path plain = dir / "plain";
  std::ofstream(latin1, std::ios::binary) << "\xff";
  std::ofstream(plain) << "a file where a folder should be";
  // The FIFO has no writer, so a helper that opened it for reading in blocking mode would hang the
  // test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(sub);

  const std::string enoent = "No such file or directory (os error 2)";
  struct Case {
    const char* what;
    // Deferred, so each helper runs inside the loop below. The lambdas capture the local paths by
    // reference and must not outlive this test.
    std::function<Error()> fail;
    std::string want;  // one-line form
  };
  // The step word tells how far a helper got. An atomic write without its parent folder fails at
  // "writing", while one onto a folder fails only at "replacing". Causes with an os error number
  // come from the system; "not a regular file" is the helpers' own refusal.
  const Case cases[] = {
      {"read_file_bytes, missing", [&] { return failure_of(read_file_bytes(missing)); },
       "reading " + missing.string() + ": " + enoent},
      {"read_file_bytes, a folder", [&] { return failure_of(read_file_bytes(sub)); },
       "reading " + sub.string() + ": Is a directory (os error 21)"},
      {"read_utf8_file, not UTF-8", [&] { return failure_of(read_utf8_file(latin1)); },
       "reading " + latin1.string() + ": stream did not contain valid UTF-8"},
      {"read_utf8_regular_file, a FIFO", [&] { return failure_of(read_utf8_regular_file(fifo)); },
       "reading " + fifo.string() + ": not a regular file"},
      {"read_regular_file, missing", [&] { return failure_of(read_regular_file(missing)); },
       "reading " + missing.string() + ": " + enoent},
      {"FileChunks, a folder", [&] { return failure_of(FileChunks::open(sub)); },
       "reading " + sub.string() + ": not a regular file"},
      {"write_file, no folder", [&] { return failure_of(write_file((dir / "no/x.json").string(), "x")); },
       "writing " + (dir / "no/x.json").string() + ": " + enoent},
      {"write_file, a folder", [&] { return failure_of(write_file(sub.string(), "x")); },
       "writing " + sub.string() + ": Is a directory (os error 21)"},
      {"create_folders, under a file", [&] { return failure_of(create_folders(plain / "a/b")); },
       "creating folder " + (plain / "a/b").string() + ": Not a directory (os error 20)"},
      {"atomic write, no folder", [&] { return atomic_failure(dir / "no/x.json"); },
       "writing " + (dir / "no/x.json").string() + ": " + enoent},
      {"atomic write, onto a folder", [&] { return atomic_failure(sub); },
       "replacing " + sub.string() + ": Is a directory (os error 21)"},
      {"read_lock_file, a FIFO", [&] { return failure_of(read_lock_file(fifo.string())); },
       "refusing lock file " + fifo.string() + ": it is a FIFO, not a regular file of this user"},
  };
  for (const auto& c : cases) {
    const Error e = c.fail();
    EXPECT_EQ(e.one_line(), c.want) << c.what;
  }
}

TEST(FileError, ThePathLeadsAndTheSystemTextIsTheRootCause) {
  // The byte 0xff is not valid UTF-8, so the message shows the replacement character U+FFFD,
  // encoded as EF BF BD, in its place.
  const Error e = file_error("reading", "/p/\xff.json", ENOENT);
  EXPECT_EQ(e.message, "reading /p/\xEF\xBF\xBD.json");
  EXPECT_EQ(e.root_cause(), "No such file or directory (os error 2)");
  // The parser's message moves into the causes, leaving the leading message free for the path.
  EXPECT_EQ(parse_error_in("/p/a.json", Error("bad")).causes, std::vector<std::string>{"bad"});
  EXPECT_EQ(file_error("moving", "/a", "/b", EXDEV).one_line(),
            "moving /a to /b: Invalid cross-device link (os error 18)");
  // Without any causes the message itself is the root cause, so the result is not empty.
  EXPECT_EQ(Error("alone").root_cause(), "alone");
}

}  // namespace
}  // namespace brixel
