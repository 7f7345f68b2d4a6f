// The relay channels of the preview server over loopback: the evaluation
// queue, the page-command mailbox and toggles, the console ring and page
// reports, and the health, state and shutdown routes.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { freePort, sleep, stopAll, tempDir } from '../helpers/run.mjs';
import { ScriptedPage } from '../helpers/scripted_page.mjs';
import { getJson, postJson, request, startTestServer } from '../helpers/test_server.mjs';

after(stopAll);

function project(name = 'channel-board') {
  const dir = path.join(tempDir(), name);
  fs.mkdirSync(dir);
  fs.writeFileSync(path.join(dir, 'package.json'), JSON.stringify({ name }));
  return dir;
}

async function fresh() {
  const srv = await startTestServer(project());
  after(() => srv.stop());
  return srv;
}

describe('evaluation queue', () => {
  test('refuses a missing, mistyped or empty code and queues nothing', async () => {
    const srv = await fresh();
    for (const body of ['{"code":""}', '{"code":42}', '{}', '', 'return 1']) {
      const r = await postJson(srv.port, '/eval', body);
      assert.equal(r.status, 400, body);
      assert.equal(r.body, '{"error":"missing code"}');
    }
    assert.equal((await request(srv.port, 'GET', '/eval/pending')).status, 204);
  });

  test('a job is handed out once, then its state follows its result', async () => {
    const srv = await fresh();
    const { id } = JSON.parse((await postJson(srv.port, '/eval', { code: 'return 1' })).body);
    assert.match(id, /^eval_\d+$/);
    const pending = await request(srv.port, 'GET', '/eval/pending');
    assert.equal(pending.body, `{"code":"return 1","id":"${id}"}`);
    assert.equal((await request(srv.port, 'GET', '/eval/pending')).status, 204);
    assert.equal((await request(srv.port, 'GET', `/eval/${id}`)).body, `{"done":false,"id":"${id}","result":null}`);
    assert.equal((await postJson(srv.port, `/eval/${id}/result`, {})).status, 204);
    assert.equal((await request(srv.port, 'GET', `/eval/${id}`)).body, `{"done":true,"id":"${id}","result":null}`);
    // The read that saw it done delivered the result: the job is gone.
    const gone = await request(srv.port, 'GET', `/eval/${id}`);
    assert.deepEqual([gone.status, gone.body], [404, '{"error":"no such job"}']);
    await postJson(srv.port, `/eval/${id}/result`, { result: 'late' });
    assert.equal((await request(srv.port, 'GET', `/eval/${id}`)).status, 404);

    const again = JSON.parse((await postJson(srv.port, '/eval', { code: 'return 2' })).body).id;
    await postJson(srv.port, `/eval/${again}/result`, { result: { b: [1, 'x'], a: false } });
    await postJson(srv.port, `/eval/${again}/result/result`, { result: 'second' });
    assert.equal((await request(srv.port, 'GET', `/eval//eval/${again}`)).body, `{"done":true,"id":"${again}","result":"second"}`);
    assert.equal((await request(srv.port, 'GET', `/eval/${again}`)).status, 404);
  });

  test('finished jobs nobody reads: only the newest 1,000 stay', async () => {
    const srv = await fresh();
    const ids = [];
    const open = JSON.parse((await postJson(srv.port, '/eval', { code: 'never answered' })).body).id;
    // Two batches (at most 1,000 wait at once), each answered in reverse, so
    // the oldest results belong to the newest jobs of the first batch.
    for (const [from, to] of [[0, 999], [999, 1003]]) {
      for (let i = from; i < to; i++) ids.push(JSON.parse((await postJson(srv.port, '/eval', { code: `return ${i}` })).body).id);
      for (let i = to - 1; i >= from; i--) await postJson(srv.port, `/eval/${ids[i]}/result`, { result: i });
    }
    const state = async (id) => {
      const r = await request(srv.port, 'GET', `/eval/${id}`);
      return r.status === 200 ? JSON.parse(r.body) : r.status;
    };
    for (const i of [998, 997, 996]) assert.equal(await state(ids[i]), 404, `job ${i}`);
    for (const i of [1002, 999, 995, 0]) assert.deepEqual(await state(ids[i]), { done: true, id: ids[i], result: i });
    assert.deepEqual(await state(open), { done: false, id: open, result: null });
    assert.equal(JSON.parse((await request(srv.port, 'GET', '/eval/pending')).body).id, open);
  });

  test('a job whose caller stopped waiting is never handed out', async () => {
    const srv = await fresh();
    const post = async (body) => JSON.parse((await postJson(srv.port, '/eval', body)).body).id;
    const gaveUp = await post({ code: 'too late', timeout_secs: 0 });
    const waits = await post({ code: 'still wanted', timeout_secs: 60 });
    const dies = await post({ code: 'caller died', timeout_secs: 1 });
    const noDeadline = await post({ code: 'no deadline' });
    const pending = async () => {
      const r = await request(srv.port, 'GET', '/eval/pending');
      return r.status === 200 ? JSON.parse(r.body).id : r.status;
    };
    assert.equal(await pending(), waits);
    await sleep(1100); // past the dead caller's second
    assert.equal(await pending(), noDeadline);
    assert.equal(await pending(), 204);
    // Readable a while longer, for the caller's last poll.
    for (const id of [gaveUp, dies]) {
      assert.equal((await request(srv.port, 'GET', `/eval/${id}`)).body, `{"done":false,"id":"${id}","result":null}`);
    }
  });

  test('limits: the code of one job, the time it waits and the jobs waiting', async () => {
    const srv = await fresh();
    const big = 'x'.repeat(1 << 20);
    const refusals = [
      // body, status, reply
      [{ code: big }, 200, null],
      [{ code: big + 'x' }, 413, '{"error":"code too large (at most 1 MiB)"}'],
      [{ code: 'ü'.repeat((1 << 19) + 1) }, 413, '{"error":"code too large (at most 1 MiB)"}'],
      ...[-1, 1.5, '5', null, true].map((t) => [{ code: 'x', timeout_secs: t }, 400,
        '{"error":"timeout_secs must be a whole number of seconds"}']),
      ['{"code":"x","timeout_secs":18446744073709551615}', 200, null],
    ];
    for (const [body, status, reply] of refusals) {
      const r = await postJson(srv.port, '/eval', body);
      assert.equal(r.status, status, String(JSON.stringify(body)).slice(0, 60));
      if (reply) assert.equal(r.body, reply);
    }
    // Two are waiting; a given-up job does not count, and 998 more fill the queue.
    assert.equal((await postJson(srv.port, '/eval', { code: 'z', timeout_secs: 0 })).status, 200);
    for (let i = 0; i < 998; i++) assert.equal((await postJson(srv.port, '/eval', { code: 'y' })).status, 200);
    const full = await postJson(srv.port, '/eval', { code: 'z' });
    assert.deepEqual([full.status, full.body], [503, '{"error":"too many evaluations waiting for the page (at most 1000)"}']);
    assert.equal(JSON.parse((await request(srv.port, 'GET', '/eval/pending')).body).code, big);
    assert.equal((await postJson(srv.port, '/eval', { code: 'z' })).status, 200);
    assert.equal((await postJson(srv.port, '/eval', { code: 'z' })).status, 503);
  });

  test('unknown ids: a result is dropped, a state read is 404', async () => {
    const srv = await fresh();
    assert.equal((await postJson(srv.port, '/eval/no_such/result', { result: 1 })).status, 204);
    const r = await request(srv.port, 'GET', '/eval/no_such');
    assert.equal(r.status, 404);
    assert.equal(r.body, '{"error":"no such job"}');
  });

  test('a job answered before it was handed out is never handed out', async () => {
    const srv = await fresh();
    const first = JSON.parse((await postJson(srv.port, '/eval', { code: 'a' })).body).id;
    const second = JSON.parse((await postJson(srv.port, '/eval', { code: 'b' })).body).id;
    await postJson(srv.port, `/eval/${first}/result`, { result: 7 });
    assert.equal(JSON.parse((await request(srv.port, 'GET', '/eval/pending')).body).id, second);
    assert.equal((await request(srv.port, 'GET', '/eval/pending')).status, 204);
  });

  test('concurrent posts get distinct ids and two pages never share a job', async () => {
    const srv = await fresh();
    const posts = await Promise.all(Array.from({ length: 40 }, (_, i) => postJson(srv.port, '/eval', { code: `return ${i}` })));
    const ids = posts.map((r) => JSON.parse(r.body).id);
    assert.equal(new Set(ids).size, 40);
    const pages = [new ScriptedPage(srv.url, { intervalMs: 5 }), new ScriptedPage(srv.url, { intervalMs: 5 })];
    pages.forEach((p) => p.start());
    const end = Date.now() + 10000;
    while (pages[0].jobs.length + pages[1].jobs.length < 40 && Date.now() < end) await sleep(20);
    await Promise.all(pages.map((p) => p.stop()));
    const seen = [...pages[0].jobs, ...pages[1].jobs].map((j) => j.id).sort();
    assert.deepEqual(seen, [...ids].sort());
    for (const [i, id] of ids.entries()) {
      assert.equal((await request(srv.port, 'GET', `/eval/${id}`)).body, `{"done":true,"id":"${id}","result":${i}}`);
    }
  });
});

describe('page-command mailbox and toggles', () => {
  const take = async (srv, method = 'GET') => (await request(srv.port, method, '/api/camera-command')).body;

  test('one slot: the newest command wins and a take empties it', async () => {
    const srv = await fresh();
    await postJson(srv.port, '/api/set-view', { view: 'top' });
    await postJson(srv.port, '/api/set-view', { view: 'no-such-preset' });
    assert.equal(await take(srv, 'POST'), '{"type":"set_view","view":"no-such-preset"}');
    assert.equal(await take(srv), 'null');
    const stored = [
      ['/api/set-camera', { alpha: 1, radius: 'far' }, '{"alpha":1.0,"beta":null,"radius":null,"type":"set_camera"}'],
      ['/api/set-camera', { alpha: -0.5, beta: 2e3, radius: 12.25 }, '{"alpha":-0.5,"beta":2000.0,"radius":12.25,"type":"set_camera"}'],
      ['/api/tour', '', '{"action":"start","type":"tour"}'],
      ['/api/tour', { action: 'stop' }, '{"action":"stop","type":"tour"}'],
      ['/api/walkthrough', { action: 'next' }, '{"action":"next","type":"walkthrough"}'],
      ['/api/walkthrough', { action: false }, '{"action":"start","type":"walkthrough"}'],
    ];
    for (const [route, body, want] of stored) {
      assert.equal((await postJson(srv.port, route, body)).status, 204);
      assert.equal(await take(srv), want, `${route} ${JSON.stringify(body)}`);
    }
  });

  test('toolbar flags flip from their state, components from shown', async () => {
    const srv = await fresh();
    const toggle = async (body) => (await postJson(srv.port, '/api/toggle', body)).body;
    assert.equal(await toggle({ name: 'ground' }), '{"name":"ground","value":false}');
    assert.equal(await take(srv), '{"name":"ground","type":"toggle","value":false}');
    assert.equal(await toggle({ name: 'ground' }), '{"name":"ground","value":true}');
    assert.equal(await toggle({ name: 'axes', value: true }), '{"name":"axes","value":true}');
    assert.equal(await toggle({ name: 'axes', value: true }), '{"name":"axes","value":true}');
    assert.equal(await toggle({}), '{"name":"","value":true}');
    const comp = async (body) => postJson(srv.port, '/api/toggle-component', body);
    assert.equal((await comp({ name: 'U1' })).body, '{"name":"U1","visible":false}');
    assert.equal(await take(srv), '{"name":"U1","type":"toggle_component","visible":false}');
    assert.equal((await comp({ name: 'U1' })).body, '{"name":"U1","visible":true}');
    assert.equal((await comp({ name: 'R1', visible: false })).body, '{"name":"R1","visible":false}');
    const refused = await comp({ name: '' });
    assert.equal(refused.status, 400);
    assert.equal(refused.body, '{"error":"missing name"}');
    const state = (await getJson(srv.port, '/state')).json;
    assert.deepEqual(state.toolbar_flags, { '': true, axes: true, ground: true, wireframe: false });
    assert.deepEqual(state.component_visibility, { R1: false, U1: true });
  });
});

describe('console ring and page reports', () => {
  test('entries, defaults and since', async () => {
    const srv = await fresh();
    assert.equal((await request(srv.port, 'GET', '/console')).body, '{"messages":[],"next_since":0}');
    for (const body of [{ text: '' }, { level: 'warn' }, 'not json']) await postJson(srv.port, '/console', body);
    assert.equal((await request(srv.port, 'GET', '/console')).body, '{"messages":[],"next_since":0}');
    const t0 = Date.now();
    await postJson(srv.port, '/console', { messages: [{ level: 'warn' }, 1, 'x', { text: 'hi', level: 'error' }] });
    await postJson(srv.port, '/console', { messages: 'x', text: 'single' });
    const all = (await getJson(srv.port, '/console')).json;
    assert.deepEqual(all.messages.map(({ level, seq, text }) => [level, seq, text]), [
      ['warn', 0, ''], ['log', 1, ''], ['log', 2, ''], ['error', 3, 'hi'], ['log', 4, 'single'],
    ]);
    assert.equal(all.next_since, 5);
    for (const m of all.messages) assert.ok(Math.abs(m.ts_ms - t0) < 10000);
    assert.deepEqual(Object.keys(all.messages[0]), ['level', 'seq', 'text', 'ts_ms']);
    const since = (await getJson(srv.port, '/console?since=abc&since=3')).json;
    assert.deepEqual(since.messages.map((m) => m.seq), [3, 4]);
    const beyond = (await getJson(srv.port, '/console?since=100')).json;
    assert.deepEqual(beyond, { messages: [], next_since: 5 });
  });

  test('a message over 64 KiB is cut and says so', async () => {
    const srv = await fresh();
    const kib = 64 * 1024;
    const cases = [
      // text posted, text stored
      ['a'.repeat(kib), 'a'.repeat(kib)],
      ['a'.repeat(kib + 1), `${'a'.repeat(kib)} [message cut: ${kib} of ${kib + 1} bytes shown]`],
      // a character is never split: é is two bytes, the last one over the line
      ['a'.repeat(kib - 1) + 'é' + 'b', `${'a'.repeat(kib - 1)} [message cut: ${kib - 1} of ${kib + 2} bytes shown]`],
    ];
    await postJson(srv.port, '/console', { messages: cases.map(([text]) => ({ text })) });
    await postJson(srv.port, '/console', { text: 'c'.repeat(3 * kib), level: 'l'.repeat(kib + 5) });
    const { messages } = (await getJson(srv.port, '/console')).json;
    assert.deepEqual(messages.slice(0, 3).map((m) => m.text), cases.map(([, stored]) => stored));
    assert.equal(messages[3].text, `${'c'.repeat(kib)} [message cut: ${kib} of ${3 * kib} bytes shown]`);
    assert.equal(messages[3].level, `${'l'.repeat(kib)} [message cut: ${kib} of ${kib + 5} bytes shown]`);
  });

  test('the ring keeps the newest 2000, numbered in ring order under concurrent posts', async () => {
    const srv = await fresh();
    const batch = (n, tag) => ({ messages: Array.from({ length: n }, (_, i) => ({ text: `${tag}${i}` })) });
    await Promise.all(Array.from({ length: 8 }, (_, k) => postJson(srv.port, '/console', batch(250, k))));
    await postJson(srv.port, '/console', { text: 'last' });
    const { messages, next_since } = (await getJson(srv.port, '/console')).json;
    assert.equal(messages.length, 2000);
    assert.equal(messages[0].seq, 1);
    assert.equal(messages[1999].text, 'last');
    assert.equal(next_since, 2001);
    for (let i = 1; i < messages.length; i++) assert.equal(messages[i].seq, messages[i - 1].seq + 1);
  });

  test('components and walkthrough status keep the last post, keys sorted', async () => {
    const srv = await fresh();
    await postJson(srv.port, '/api/components', { components: [{ name: 'U1', kind: 'chip' }] });
    assert.equal((await request(srv.port, 'GET', '/api/components')).body, '[{"kind":"chip","name":"U1"}]');
    await postJson(srv.port, '/api/components', {});
    assert.equal((await request(srv.port, 'GET', '/api/components')).body, '[{"kind":"chip","name":"U1"}]');
    await postJson(srv.port, '/api/components', { components: null });
    assert.equal((await request(srv.port, 'GET', '/api/components')).body, 'null');
    assert.equal((await getJson(srv.port, '/state')).json.components, null);
    await postJson(srv.port, '/api/walkthrough-status', '{"title":"Power","active":true,"step":2}');
    assert.equal((await request(srv.port, 'GET', '/api/walkthrough')).body, '{"active":true,"step":2,"title":"Power"}');
    await postJson(srv.port, '/api/walkthrough-status', 'not json');
    assert.equal((await request(srv.port, 'GET', '/api/walkthrough')).body, '{}');
  });
});

// A stand-in for tsci dev's start page answering with `status`, or holding
// every request without an answer when status is null.
async function devServer(status) {
  const server = http.createServer((req, res) => {
    if (status === null) return;
    res.writeHead(status);
    res.end('x');
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  after(() => { server.closeAllConnections(); server.close(); });
  return server.address().port;
}

describe('health, state and shutdown', () => {
  test('health reports whether tsci dev answers below 400', async () => {
    const cases = [[200, true], [302, true], [404, false], [500, false], [null, false], ['none', false]];
    for (const [status, reachable] of cases) {
      const tsciPort = status === 'none' ? await freePort() : await devServer(status);
      const srv = await startTestServer(project(), { tsciPort });
      const r = await getJson(srv.port, '/health');
      assert.equal(r.status, 200);
      assert.equal(r.json.ok, true);
      assert.equal(r.json.tsci_reachable, reachable, `tsci dev answering ${status}`);
      await srv.stop();
    }
  });

  test('shutdown stops the child group, leaves a lock it did not write, answers 204 and exits 0', async () => {
    const dir = project();
    // A child that ignores SIGTERM and has a child of its own in its group.
    const srv = await startTestServer(dir, { child: ['sh', '-c', "trap '' TERM; sleep 60 & wait; wait"] });
    const pid = Number(/test server child (\d+)/.exec(srv.proc.stderrText)[1]);
    process.kill(-pid, 0);  // the group exists
    // Another process's lock under the port's name: not the server's to remove.
    const lock = `/tmp/brixel-${srv.port}.pid`;
    fs.writeFileSync(lock, '12345');
    after(() => fs.rmSync(lock, { force: true }));
    const t0 = Date.now();
    const r = await request(srv.port, 'POST', '/shutdown');
    assert.equal(r.status, 204);
    const { code } = await srv.proc.exited;
    assert.equal(code, 0);
    assert.ok(Date.now() - t0 < 5000);
    assert.match(srv.proc.stderrText, /^shutdown requested$/m);
    assert.equal(fs.readFileSync(lock, 'utf8'), '12345');
    // The group's members die at once; their reaping by init may lag a little.
    const gone = async () => {
      for (let i = 0; i < 100; i++) {
        try { process.kill(-pid, 0); } catch (e) { return e.code; }
        await sleep(20);
      }
      return 'still there';
    };
    assert.equal(await gone(), 'ESRCH');
  });

  test('GET /shutdown stops nothing', async () => {
    const srv = await fresh();
    assert.equal((await request(srv.port, 'GET', '/shutdown')).status, 404);
    assert.equal((await request(srv.port, 'GET', '/health')).status, 200);
  });
});
