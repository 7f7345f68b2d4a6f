// What the page reports back: its console (a ring of the newest 2000
// entries), its component list and its walkthrough status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/routes/route.h"

namespace brixel {

Status console_append(ServerState& state, const Request& request, Reply& reply);    // POST /console
Status console_read(ServerState& state, const Request& request, Reply& reply);      // GET /console
Status components_store(ServerState& state, const Request& request, Reply& reply);  // POST /api/components
Status components_read(ServerState& state, const Request& request, Reply& reply);   // GET /api/components
Status walkthrough_status_store(ServerState& state, const Request& request,
                                Reply& reply);  // POST /api/walkthrough-status
Status walkthrough_status_read(ServerState& state, const Request& request, Reply& reply);  // GET /api/walkthrough

// Stores one entry with the next sequence number and the arrival time.
void push_console_entry(ServerState& state, std::string level, std::string text);

// The first "since=<unsigned decimal>" piece of a query; nothing when none.
std::optional<uint64_t> parse_since(std::string_view query);

}  // namespace brixel
