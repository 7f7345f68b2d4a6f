/*
 * Probes tsci dev with one GET of its root page sent through the gate, keeping only success or the
 * error and dropping the answer.
 */
#include "server/tsci/dev_probe.h"

#include "common/http_client.h"
#include "server/tsci/tsci_gate.h"

namespace brixel {

Status probe_tsci_dev(ServerState& state, std::chrono::milliseconds timeout) {
  auto answer = tsci_dev_send(state, get_request(tsci_dev_address(state) + "/", timeout));
  if (!answer) return std::move(answer).error();
  return {};
}

bool tsci_dev_reachable(ServerState& state) { return probe_tsci_dev(state, std::chrono::milliseconds(800)).ok(); }

}  // namespace brixel
