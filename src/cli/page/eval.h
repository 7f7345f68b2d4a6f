// The client side of the evaluation queue: post a snippet, poll the job
// until the page has answered or the command's time runs out.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "cli/cli_args.h"
#include "common/error.h"

namespace brixel {

// What differs between the commands that wait for the page.
struct EvalWait {
  // Printed as "ERROR: ..." at the deadline; "{}" becomes the job id.
  std::string timeout_message;
  // Printed as "Hint: ..." after it, when set.
  std::optional<std::string> timeout_hint;
  // Print "ERROR: eval poll failed: <error>" when a poll fails (all but eval).
  bool report_poll_failure = true;
  // Print "queued <id>" on standard error once the job is posted (eval only).
  bool print_queued = false;
};

// Posts {"code": snippet} to /eval (2 s), then polls /eval/<id> every 200 ms
// (2 s each) until "done" is true, and returns the page's "result" (null
// when it posted none). Failures: posting fails -> the unreachable report
// and "unreachable"; a reply that is not JSON -> "Failed to read JSON: ...";
// no text "id" -> "server returned no id: <reply>"; the deadline
// (timeout_secs after the id arrived, tested before every poll) -> the
// time-out lines and "timeout"; a failed poll -> that request's error.
Result<nlohmann::json> eval_and_wait(uint16_t port, std::string_view snippet, uint64_t timeout_secs,
                                     const EvalWait& wait);

// `brixel eval`: runs the user's snippet and prints the answer as
// pretty-printed JSON on standard output.
Status run_eval(const EvalArgs& args);

}  // namespace brixel
