// What a browser may run and fetch for each kind of document the server
// sends: the viewer page runs its own scripts alone and talks to its own
// server alone; a project's file (a build output, its JSON documents, the
// model) opened on its own runs nothing; the no-script preview runs nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "server/http/http.h"

namespace brixel {

// "X-Content-Type-Options: nosniff" and a sandboxed policy without script,
// for the project's files as they are on disk.
void add_project_file_headers(Reply& reply);

// The viewer page's policy: scripts from its own server, blob: and the
// page's own inline scripts (by their digests), eval for the evaluation
// queue's jobs; images, connections, frames, fonts and media from its own
// server, data: and blob:; inline styles.
std::string page_policy(std::string_view page);
void add_page_policy(Reply& reply, std::string_view policy);

// The no-script preview's policy: images from its server or inlined, inline
// styles, nothing else.
void add_no_script_page_policy(Reply& reply);

// The "'sha256-...'" source of each inline script of the page (a <script>
// without src), in document order, each once.
std::vector<std::string> inline_script_hashes(std::string_view page);

}  // namespace brixel
