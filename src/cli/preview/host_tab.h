// The viewer tab in the Ostrel workspace, placed through `velk-cli`:
// `open_host_tab` for start, `run_open` for the open command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/cli_args.h"
#include "common/error.h"

namespace brixel {

// The tab's address: VSCODE_PROXY_URI with "{{port}}" filled in when set
// (and valid UTF-8), else the loopback server, plus a cache-busting `_cb`
// and a single-use ticket that the page trades for the access token
// (server/core/tab_tickets.h): the address goes on velk-cli's command line,
// which other local users can read. `proxy_uri` stands for the variable;
// `now_ms` for the clock.
std::string viewer_url(uint16_t port, const std::optional<std::string>& proxy_uri, uint64_t now_ms,
                       std::string_view ticket);
std::string viewer_url(uint16_t port, std::string_view ticket);

// {"url":"..."} as handed to --initial-state.
std::string initial_state_json(std::string_view url);

// The tab is placed through velk-cli: without it on PATH, start fails with
// this error before it spawns or writes anything.
Status check_host_tab_tool();

// `ticket` comes from the server's own store (start runs the server).
Status open_host_tab(uint16_t port, std::string_view ticket, const std::string& tab_name,
                     const std::string& display_icon);
// Asks the running server for a ticket, then opens the tab.
Status run_open(const OpenArgs& args);

}  // namespace brixel
