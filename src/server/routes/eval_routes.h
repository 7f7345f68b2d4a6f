// The evaluation queue: a client posts a snippet, a page takes it, runs it
// and posts the result, the client polls the job.
#pragma once

#include <string_view>

#include "server/routes/route.h"

namespace brixel {

Status eval_enqueue(ServerState& state, const Request& request, Reply& reply);     // POST /eval
Status eval_hand_out(ServerState& state, const Request& request, Reply& reply);    // GET /eval/pending
Status eval_job_state(ServerState& state, const Request& request, Reply& reply);   // GET /eval/<id>
Status eval_job_result(ServerState& state, const Request& request, Reply& reply);  // POST /eval/<id>/result

// Every leading "/eval/" removed.
std::string_view strip_eval_prefix(std::string_view path);
// Every trailing "/result" removed.
std::string_view strip_result_suffix(std::string_view text);

}  // namespace brixel
