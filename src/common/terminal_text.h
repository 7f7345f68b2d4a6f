// Outside text (names, paths and console lines from the project and its
// page) made harmless for a terminal, which would otherwise act on escape
// sequences inside it: move the cursor, retitle the window, rewrite what is
// shown. Every human-readable line gets it, also one written to a file or a
// pipe: `brixel lint | tee lint.log` and a later `cat lint.log` reach a
// terminal too.
#pragma once

#include <string>
#include <string_view>

namespace brixel {

enum class LineFeeds { Keep, Escape };

// Every C0 control but tab (and line feed, when kept), DEL and every C1
// control (U+0080 to U+009F, as UTF-8) shown as "\xNN" with the control's
// value in upper-case hex. Everything else stays byte for byte, invalid
// UTF-8 included.
std::string escape_controls(std::string_view text, LineFeeds line_feeds = LineFeeds::Keep);

}  // namespace brixel
