// The access token of a running preview server: 128 random bits in hex that
// every request to a data route must carry. `start` keeps it in a file of
// this user's own for the server's life, and every client reads it from
// there: a local user or a web page that cannot read the file cannot drive
// the preview.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace brixel {

// Request header and query parameter that carry the token.
inline constexpr std::string_view kTokenHeader = "X-Brixel-Token";
inline constexpr std::string_view kTokenParam = "brixel_token";
// Query parameter of the viewer tab's single-use ticket (server/core/tab_tickets.h).
inline constexpr std::string_view kTicketParam = "brixel_ticket";

// "<XDG_RUNTIME_DIR>/brixel" when that is an absolute path, else the private
// "<home>/.cache/brixel/run" of the user's home folder, and only without any
// home "/tmp/brixel-<uid>". `runtime_dir` stands for the variable, `home`
// for the home folder (HOME, else the user's entry in the password file).
std::string token_folder(const std::optional<std::string>& runtime_dir, const std::optional<std::string>& home,
                         uid_t uid);
// The folder for this process's environment and user.
std::string token_folder();
// "<folder>/brixel-<port>.token".
std::string token_file_path(uint16_t port);

// 32 lower-case hex digits from OpenSSL's generator.
Result<std::string> make_access_token();

// Makes the folder (0700, and its missing parents 0700) when it is missing
// and checks it: a link, a folder of another user or one that others can
// write is refused ("refusing token folder <path>: <why>").
Status ensure_token_folder(const std::string& folder);

// Writes the token for the port (mode 0600) through a fresh companion file
// and a rename, so a planted link is replaced, never followed; the file is
// noted as this process's own.
Status write_access_token(uint16_t port, const std::string& token);

// Deletes the port's token file when it is the one this process wrote;
// failures are ignored.
void remove_access_token(uint16_t port);

// The port's token; nothing when there is no token file. A file that is not
// a regular file of this user, or holds anything but a token, is an error.
Result<std::optional<std::string>> read_access_token(uint16_t port);

// Whether `given` is the token, compared in constant time. An empty
// `expected` matches nothing.
bool token_matches(std::string_view expected, std::string_view given);

}  // namespace brixel
