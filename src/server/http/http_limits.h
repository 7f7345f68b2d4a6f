// What one client may cost the preview server. Anything past a limit is
// refused with a status of its own and the connection closed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace brixel {

// Request line plus headers, in bytes; past it: 431.
inline constexpr uint32_t kMaxRequestHeadBytes = 64 * 1024;
// Header lines of one request; past it: 431.
inline constexpr size_t kMaxHeaderLines = 100;
// One request body, from Content-Length before reading it, or counted as
// chunks arrive; past it: 413.
inline constexpr uint64_t kMaxRequestBodyBytes = 64ull << 20;
// The bodies of all connections together, from being read until their route
// is done; a body that would go past it: 503.
inline constexpr uint64_t kMaxBodyBytesInFlight = 256ull << 20;

// Connections served at once; the next one gets 503 and is closed. A shed
// connection gives its place back at once, not when it is gone.
inline constexpr size_t kMaxOpenConnections = 512;
// Of those, the ones of other users that have not shown the access token.
// A new one at this many sheds the one least lately active (its head, its
// reply or its wait for the next head moved last longest ago), those whose
// replies are being taken only after all others, so that
// whoever holds these places never locks out the server's own user, whose
// connections (its commands, the page and the page's files) take none of
// them. Where the kernel cannot tell a connection's user, every connection
// without the token takes one, the owner's fresh one too until its head
// arrives.
inline constexpr size_t kMaxConnectionsWithoutToken = 64;
// For this long after connecting, a connection whose first head has not
// come yet is shed only when every place is held by such a one.
inline constexpr std::chrono::seconds kFirstHeadGrace{1};
// A reply counts as being taken for this long after a part of it went out
// because its client read some (its first bytes fill the socket's buffers
// whether the client reads or not): till then it is shed only after
// connections that are idle or on their way.
inline constexpr std::chrono::seconds kReplyTakenWithin{1};
// The first request head must arrive whole this soon after connecting
// (a client trickling its head ties up no more than this).
inline constexpr std::chrono::seconds kFirstHeadTimeout{10};
// A kept-alive connection with no next request is closed after this; the
// same bound covers reading a body and writing a reply that stalls.
inline constexpr std::chrono::seconds kIdleTimeout{60};
// After a refusal the rest of what the client sends is read and dropped,
// for at most this long and this much, so that it sees the reply rather
// than a reset.
inline constexpr std::chrono::seconds kLingerTimeout{2};
inline constexpr uint64_t kMaxLingerBytes = 64ull << 20;

// Network threads, one per core within these bounds: they parse, run the
// quick routes (answers from memory or the disk) and write replies.
inline constexpr size_t kMinNetworkThreads = 2;
inline constexpr size_t kMaxNetworkThreads = 8;
// Workers for the routes that wait on another process or server (the
// RunFrame proxy, the rebuild upsert, re-bakes, chip models, speech, the
// dev-server probe, folder reveal, shutdown), so that they never hold up
// the quick ones. A slow request that finds every worker busy and this many
// waiting gets 503.
inline constexpr size_t kSlowWorkers = 32;
inline constexpr size_t kSlowQueue = 128;
// The lane of the ticket's owner lookup where the kernel has no socket
// diagnostics: it reads the connection tables, one lookup at a time, which
// another user can make slow. A bound of its own keeps a flood of them off
// the slow workers; past it a request gets 503 at once and spends nothing.
inline constexpr size_t kLookupWorkers = 1;
inline constexpr size_t kLookupQueue = 8;

}  // namespace brixel
