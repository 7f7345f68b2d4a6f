// The signals that end `start` without its stop: SIGTERM (a kill), SIGHUP
// (the terminal went away) and SIGQUIT. The access token's file must not
// outlive the server, or a client would hand the token to whoever takes
// the port next; so a thread waits for them, cleans up, and then lets the
// signal end the process as it would have.
#pragma once

#include <functional>

#include "common/error.h"

namespace brixel {

// Blocks the three in the calling thread (and so in every thread it starts
// from now on) and starts the "end-signals" thread, which, when one of them
// arrives, runs `before_end` once and ends the process by that signal's own
// default action. Threads started earlier must block them already.
Status install_end_signal_handler(std::function<void()> before_end);

}  // namespace brixel
