// tsci dev's file API writes and deletes the files it is named, joined to
// the project folder as given. The RunFrame proxy refuses a request that
// names one outside the project.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brixel {

// Whether a file path leaves the project: a ".." segment, a leading "/" or
// a NUL; a backslash counts as a slash, as tsci dev reads it.
bool path_leaves_project(std::string_view path);

// The path of a request for tsci dev (its target without "/runframe", up to
// its "?") as a URL parser reads it, and as tsci dev routes it:
// percent-encoded unreserved characters decoded, "." and ".." segments
// resolved, repeated slashes folded. Nothing when it climbs above "/" or
// holds an encoded slash, a backslash or a NUL.
std::optional<std::string> normalised_upstream_path(std::string_view path);

// Whether a request for tsci dev (its target without "/runframe", its
// Content-Type and body) must be refused: under "/api/", a file_path,
// old_file_path or new_file_path of its query, its JSON body or its
// url-encoded form that leaves the project, or a multipart form; under the
// file API proper (files, events, admin), also a body that reads as none of
// these.
bool file_api_request_refused(std::string_view target, std::string_view content_type, std::string_view body);

}  // namespace brixel
