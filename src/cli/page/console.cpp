/*
 * Fetches console entries from the preview server and prints one line for each that passes the
 * level filter. A cursor, first taken from the arguments and then from the server's replies, marks
 * where the next request starts. When following, the loop ends only on a failed request or an
 * unreadable reply.
 */
#include "cli/page/console.h"

#include <unicode/unistr.h>
#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/client/eval_answer.h"
#include "cli/client/server_client.h"
#include "cli/client/unreachable.h"
#include "cli/output/columns.h"
#include "cli/output/plain_output.h"
#include "cli/output/status_line.h"
#include "common/http_client.h"
#include "common/process.h"
#include "common/terminal_text.h"

namespace brixel {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Goes through ICU, so letters beyond ASCII are lowered too.
std::string lower(const std::string& text) {
  std::string out;
  icu::UnicodeString::fromUTF8(text).toLower().toUTF8String(out);
  return out;
}

std::string trim_white(const std::string& text) {
  const char* ws = " \t\n\r\f\v";
  const size_t start = text.find_first_not_of(ws);
  if (start == std::string::npos) return {};
  // Some non-blank character exists here, so find_last_not_of finds one as well.
  return text.substr(start, text.find_last_not_of(ws) - start + 1);
}

std::string paint(const char* sgr, const std::string& text, bool colour) {
  if (!colour) return text;
  return std::string("\x1b[") + sgr + "m" + text + "\x1b[0m";
}

}  // namespace

std::vector<std::string> console_level_filter(const std::string& level) {
  std::vector<std::string> words;
  size_t start = 0;
  for (;;) {
    const size_t comma = level.find(',', start);
    // At the last piece comma is npos, and substr cuts the huge length at the end of the text. For
    // "WARN, error" the pieces are "WARN" and " error", trimmed and lowered.
    words.push_back(lower(trim_white(level.substr(start, comma - start))));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return words;
}

std::string console_line(const json& entry, bool colour) {
  const uint64_t seq = answer_count(entry, "seq");
  const uint64_t ts_ms = answer_count(entry, "ts_ms");
  const std::string level = answer_text(entry, "level", "log");
  char time[48];
  // The remainder is padded to three digits: 12045 ms becomes "12.045", not "12.45".
  std::snprintf(time, sizeof time, "%llu.%03llu", static_cast<unsigned long long>(ts_ms / 1000),
                static_cast<unsigned long long>(ts_ms % 1000));
  // Any other level is labelled LOG, though the filter still compares the level's own name.
  std::string label = level == "warn"    ? paint("1;33", "WRN", colour)
                      : level == "error" ? paint("1;31", "ERR", colour)
                                         : paint("1;36", "LOG", colour);
  // The page's text is the project's: its control characters are shown,
  // while the line's own colours stay, and a line feed in it cannot start a
  // line of its own that reads like ours.
  return "[" + pad_left(std::to_string(seq), 6) + "] " + paint("2", time, colour) + " " + label + " " +
         escape_controls(answer_text(entry, "text", ""), LineFeeds::Escape) + "\n";
}

Status run_console(const ConsoleArgs& args) {
  std::optional<std::vector<std::string>> filter;
  if (args.level) filter = console_level_filter(*args.level);
  const bool colour = colour_override();
  uint64_t cursor = args.since;
  bool first = true;
  for (;;) {
    auto got = server_get(args.port, "/console?since=" + std::to_string(cursor), 2000ms);
    if (!got) return report_unreachable(got.error());
    auto reply = parse_json_reply(got->body);
    if (!reply) return std::move(reply).error();
    const std::optional<uint64_t> next = answer_unsigned(*reply, "next_since");

    const json& messages = answer_field(*reply, "messages");
    if (messages.is_array()) {
      size_t skip = 0;
      // The tail limits the first reply only, so followed entries are not cut. It counts before
      // filtering: of 50 entries with a tail of 20, 30 are skipped and the filter may leave fewer
      // than 20.
      if (first && messages.size() > args.tail) skip = messages.size() - args.tail;
      std::string out;
      for (size_t i = skip; i < messages.size(); ++i) {
        const json& entry = messages[i];
        if (filter) {
          const std::string level = answer_text(entry, "level", "log");
          if (std::find(filter->begin(), filter->end(), level) == filter->end()) continue;
        }
        out += console_line(entry, colour);
      }
      // console_line has already escaped the page's text; escaping again would break the line's
      // own colour codes.
      if (!out.empty()) write_stdout_exact(out);
    }
    if (!args.follow) return {};
    sleep_for(400ms);
    // Without next_since in the reply the cursor stays, and the same range is asked for again.
    if (next) cursor = *next;
    first = false;
  }
}

}  // namespace brixel
