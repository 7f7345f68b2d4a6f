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
// Colour and style codes (ESC "[" digits, ";" or ":" and a final "m") only
// set how text looks; a build's coloured output may keep them.
enum class ColourCodes { Escape, Keep };

// Every C0 control but tab (and line feed, when kept), DEL and every C1
// control (U+0080 to U+009F, as UTF-8) shown as "\xNN" with the control's
// value in upper-case hex. Everything else stays byte for byte, invalid
// UTF-8 included.
std::string escape_controls(std::string_view text, LineFeeds line_feeds = LineFeeds::Keep,
                            ColourCodes colours = ColourCodes::Escape);

// JSON text with every C1 control (U+0080 to U+009F) in its strings written
// as "\u0080" to "\u009f": the same JSON value, none of it raw on a terminal.
// The writer already escapes C0; nothing else changes.
std::string escape_json_c1(std::string_view json_text);

}  // namespace brixel
