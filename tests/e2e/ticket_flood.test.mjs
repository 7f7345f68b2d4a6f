// Another local user flooding the ticket exchange with a live ticket: the
// owner's fresh connections and the page's own exchange are still answered,
// the flood gets no token, and the server's memory stays flat. The runner
// keeps this file in its serial lane, since the owner's answers are timed
// against the flood alone.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { floodExchanges, otherUser as makeUser, residentMb } from '../helpers/other_user.mjs';
import { startPageServer } from '../helpers/page_server.mjs';
import { request } from '../helpers/test_server.mjs';
import { sleep, stopAll, stopProcess } from '../helpers/run.mjs';

after(stopAll);
const otherUser = () => makeUser(after);

let server;
before(async () => {
  server = await startPageServer();
});
after(() => server && server.stop());

test('a second user flooding the exchange with a live ticket: the owner\'s requests and page are answered, memory stays flat', async (t) => {
  const user = await otherUser();
  if (!user.name) {
    t.skip(user.reason);
    return;
  }
  const issued = await request(server.port, 'POST', '/ticket');
  const { ticket } = JSON.parse(issued.body);
  const idle = residentMb(server.proc.pid);
  const flood = floodExchanges(user, server.port, ticket, { loops: 48, ms: 3000 });
  try {
    await flood.started;
    await sleep(300);
    // The owner's fresh connections, one after another, all answered.
    const answers = [];
    for (let i = 0; i < 40; i++) {
      answers.push(await request(server.port, 'GET', '/state', { timeoutMs: 5000 }).then((r) => r.status, (e) => e.message));
    }
    assert.deepEqual(answers, Array(40).fill(200));
    // The page's own exchange, as it sends it, still trades the ticket.
    const own = await request(server.port, 'POST', `/ticket/exchange?brixel_ticket=${ticket}`,
      { token: null, headers: { Origin: server.base }, timeoutMs: 5000 });
    assert.deepEqual([own.status, JSON.parse(own.body).token], [200, server.token]);
    const seen = await flood.answers;
    assert.ok(!seen[200], JSON.stringify(seen));
    assert.ok(seen[403] > 0, JSON.stringify(seen));
    assert.ok(residentMb(server.proc.pid) - idle < 16, `resident ${residentMb(server.proc.pid)} MB, idle ${idle} MB`);
  } finally {
    await stopProcess(flood.child);
  }
});
