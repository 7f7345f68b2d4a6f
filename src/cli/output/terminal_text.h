// Outside text (names, paths and console lines from the project and its
// page) made harmless for a terminal, which would otherwise act on escape
// sequences inside it: move the cursor, retitle the window, rewrite what is
// shown.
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

// escape_controls when the descriptor is a terminal now, else the text as it is.
std::string shown_on(int fd, std::string_view text, LineFeeds line_feeds = LineFeeds::Keep);

}  // namespace brixel
