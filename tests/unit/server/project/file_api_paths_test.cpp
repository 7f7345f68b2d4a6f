/*
 * Checks how an upstream path is brought to one canonical form, and which requests are refused
 * because of the file paths they carry. The first table feeds raw paths to
 * normalised_upstream_path, where an empty optional means the path has no acceptable form. The
 * second hands whole requests to file_api_request_refused, with paths placed in the query, in a
 * JSON body or in a form body. Both work on plain values, so rows share no state and their order
 * does not matter.
 */
#include "server/project/file_api_paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace brixel {
namespace {

// The target keeps its query string and its escapes, as they stand in the request. An empty
// content_type and body stand for a request that sends neither.
struct Case {
  std::string target;
  std::string content_type;
  std::string body;
  bool refused;
};

// Escapes are decoded before dot segments are resolved: in /x/.%2E/api/files/upsert the second
// segment becomes .. and removes x. A closing dot segment leaves its slash, so /api/files/x/..
// gives /api/files/. In /x/../.. the first .. uses up x and the second would climb above the root,
// hence nullopt.
TEST(FileApiPaths, NormalisesTheUpstreamPath) {
  // The paths are std::string because one row holds a real NUL. Its explicit length of 8 keeps the
  // byte and the b after it; as a C string it would end at /api/a and test an ordinary path.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"/api/files/upsert", "/api/files/upsert"},
      {"/", "/"},
      {"/api/files/", "/api/files/"},
      // dot segments, plain and encoded, resolved as a URL parser does
      {"/./api/files/upsert", "/api/files/upsert"},
      {"/%2e/api/files/upsert", "/api/files/upsert"},
      {"/%2E/api/files/upsert", "/api/files/upsert"},
      {"/x/../api/files/upsert", "/api/files/upsert"},
      {"/x/.%2E/api/files/upsert", "/api/files/upsert"},
      {"/api/./files/upsert", "/api/files/upsert"},
      {"/api/files/../files/upsert", "/api/files/upsert"},
      {"/api/files/.", "/api/files/"},
      {"/api/files/x/..", "/api/files/"},
      {"/..a/.b./...", "/..a/.b./..."},
      // repeated slashes folded
      {"//api/files/upsert", "/api/files/upsert"},
      {"/api//files///upsert//", "/api/files/upsert/"},
      // unreserved characters decoded, every other escape kept as sent
      {"/%61pi/%46iles/%7e%2D%5f%30", "/api/Files/~-_0"},
      {"/api/a%20b%3F%25%2", "/api/a%20b%3F%25%2"},
      // above the root, or a slash, backslash or NUL in any form
      {"/..", std::nullopt},
      {"/x/../..", std::nullopt},
      {"/%2e%2e/state", std::nullopt},
      {".%2fapi/files/upsert", std::nullopt},
      {"/.%2Fapi/files/upsert", std::nullopt},
      {"/api\\files/upsert", std::nullopt},
      {"/api%5cfiles/upsert", std::nullopt},
      {"/api%5Cfiles/upsert", std::nullopt},
      {"/api/a%00b", std::nullopt},
      {std::string("/api/a\0b", 8), std::nullopt},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(normalised_upstream_path(path), want) << path;
}

// A path is judged by its segments after decoding, not by a search for two dots: lib/b..tsx is
// accepted, while lib/../../x is refused for leaving the project.
TEST(FileApiPaths, RefusesPathsOutsideTheProject) {
  const std::string json = "application/json";
  const Case cases[] = {
      // what the RunFrame page sends
      {"/api/files/upsert", json, R"({"file_path":"lib/index.tsx","text_content":"x"})", false},
      {"/api/files/upsert", json, R"({"file_path":"manual-edits.json","text_content":"{}","initiator":"runframe"})",
       false},
      {"/api/files/get?file_path=lib%2Findex.tsx", "", "", false},
      {"/api/events/list?since=2026-01-01T00%3A00%3A00Z", "", "", false},
      {"/api/events/create", json, R"({"event_type":"USER_CREATED_MANUAL_EDIT","edit":{"a":1}})", false},
      {"/api/files/rename", json, R"({"old_file_path":"a.tsx","new_file_path":"lib/b..tsx"})", false},
      // the body is read as JSON whatever its declared type (a CORS-simple request)
      {"/api/files/upsert", "text/plain; application/json", R"({"file_path":"../x","text_content":"x"})", true},
      {"/api/files/upsert", json, R"({"file_path":"lib/../../x"})", true},
      {"/api/files/upsert", json, R"({"file_path":"/etc/passwd"})", true},
      {"/api/files/upsert", json, R"({"file_path":"lib\\..\\..\\x"})", true},
      {"/api/files/upsert", json, R"({"file_path":"\\home\\u\\x"})", true},
      {"/api/files/upsert", json, R"({"file_path":"lib/x\u0000.tsx"})", true},
      {"/api/files/upsert", json, R"({"file_p\u0061th":".."})", true},
      {"/api/files/rename", json, R"({"old_file_path":"a.tsx","new_file_path":"../a.tsx"})", true},
      {"/api/events/create", json, R"({"event_type":"FILE_DELETED","file_path":"../../x"})", true},
      {"/api/files/upsert", json, "\xEF\xBB\xBF{\"file_path\":\"../x\"}", true},
      {"/api/files/upsert", json, "{\"file_path\":\"../x\",\"t\":\"\xFF\"}", true},
      // a body that is no JSON read here: tsci dev might still read one
      {"/api/files/upsert", json, R"({"file_path":"../x","t":"\ud800"})", true},
      {"/api/files/upsert", json, "{\"file_path\":\"lib/a.tsx\"", true},
      // query forms, decoded as tsci dev decodes them
      {"/api/files/delete?file_path=..%2Fx", "", "", true},
      {"/api/files/delete?file%5Fpath=%2E%2E/x", "", "", true},
      {"/api/files/delete?a=1&file_path=%2Fetc%2Fpasswd", "", "", true},
      {"/api/files/get?file_path=a%00b", "", "", true},
      {"/api/files/get?file_path=..+", "", "", false},
      {"/api/%66iles/delete", json, R"({"file_path":"../x"})", true},
      // forms
      {"/api/admin/files/create", "application/x-www-form-urlencoded", "file_path=..%2F..%2Fx&text_content=1", true},
      {"/api/admin/files/create", "application/x-www-form-urlencoded", "file_path=lib%2Fa.tsx&text_content=1", false},
      {"/api/files/upsert-multipart", "multipart/form-data; boundary=b", "--b\r\n\r\n--b--", true},
      // outside the file API only the paths are vetted
      {"/api/cache?key=a", "text/plain", "not json at all", false},
      {"/api/cache?key=a", json, R"({"file_path":"../x"})", true},
      {"/standalone.min.js?file_path=../x", "", "", false},
      {"/x", json, "not json", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(file_api_request_refused(c.target, c.content_type, c.body), c.refused) << c.target << " " << c.body;
}

}  // namespace
}  // namespace brixel
