// measure and inspect through the evaluation queue: the snippets run in a
// stand-in of the page's global scope; the answers are read as written.
import assert from 'node:assert/strict';
import { after, afterEach, before, test } from 'node:test';
import { brixel, freePort, stopAll, tempDir } from '../helpers/run.mjs';
import { brixelWithPage, reset } from '../helpers/page_world.mjs';
import { ScriptedPage } from '../helpers/scripted_page.mjs';
import { getJson, startTestServer } from '../helpers/test_server.mjs';

after(stopAll);
afterEach(reset);

let server;
before(async () => {
  server = await startTestServer(tempDir('brixel-measure-'));
});

const withPage = (world, ...args) => brixelWithPage(server, world, args);

test('measure prints the distance with three decimals and the page labels', async () => {
  const cases = [
    [{ ok: true, from: 'U1', to: 'U2', distance_mm: 12.3457 }, 'OK: measured U1 → U2 = 12.346 mm'],
    [{ ok: true }, 'OK: measured U1 → U2 = 0.000 mm'],
    [{ ok: true, from: 'U1', to: 'U2', distance_mm: 7 }, 'OK: measured U1 → U2 = 7.000 mm'],
    [{ ok: true, from: 'MP1', to: 'MP3', distance_mm: '5' }, 'OK: measured MP1 → MP3 = 0.000 mm'],
  ];
  for (const [answer, line] of cases) {
    const calls = [];
    const r = await withPage({ measureBetween: (a, b) => { calls.push([a, b]); return answer; } }, 'measure', 'U1', 'U2');
    assert.equal(r.status, 0, r.stderr);
    assert.equal(r.stdout, line + '\n');
    assert.deepEqual(calls, [['U1', 'U2']]);
  }
});

test('names reach the page exactly as typed', async () => {
  const calls = [];
  const odd = ['a"b\\c', "it's\n\u0001é"];
  const r = await withPage({ measureBetween: (a, b) => { calls.push([a, b]); return { ok: true, distance_mm: 1 }; } },
    'measure', ...odd);
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(calls, [odd]);
  // The line shows the control characters, the line feed too, also on a pipe.
  assert.equal(r.stdout, `OK: measured ${odd[0]} → it's\\x0A\\x01é = 1.000 mm\n`);
});

test('page errors become the tag; an old page names the missing helper', async () => {
  const err = await withPage({ measureBetween: () => ({ error: 'feature "Q1" not found' }) }, 'measure', 'Q1', 'U1');
  assert.equal(err.status, 1);
  assert.equal(err.stderr, 'ERROR: measurement failed: feature "Q1" not found\nError: feature "Q1" not found\n');
  const old = await withPage({}, 'measure', 'U1', 'U2');
  assert.equal(old.stderr, 'ERROR: measurement failed: measureBetween helper not in shell — update brixel\n' +
    'Error: measureBetween helper not in shell — update brixel\n');
  const thrown = await withPage({ measureBetween: () => { throw new Error('boom'); } }, 'measure', 'U1', 'U2');
  assert.equal(thrown.stderr, 'ERROR: measurement failed: boom\nError: boom\n');
});

test('inspect pins a card, clears it, and needs one of the two', async () => {
  const cards = [];
  const world = {
    inspectFeature: (name) => { cards.push(name); return name === 'U1' ? { ok: true, kind: 'CHIP' } : { ok: true, kind: 'BOARD', title: '20 × 10 mm board' }; },
    inspectClear: () => { cards.push(null); return { ok: true }; },
  };
  const u1 = await withPage(world, 'inspect', 'U1');
  assert.equal(u1.stdout, 'OK: inspecting CHIP — ?\n');
  const board = await withPage(world, 'inspect', 'board');
  assert.equal(board.stdout, 'OK: inspecting BOARD — 20 × 10 mm board\n');
  const clear = await withPage(world, 'inspect', '--clear');
  assert.equal(clear.stdout, 'OK: inspect card cleared\n');
  assert.deepEqual(cards, ['U1', 'board', null]);

  const neither = await withPage(world, 'inspect');
  assert.equal(neither.status, 1);
  assert.equal(neither.stdout, '');
  assert.equal(neither.stderr, 'Error: pass a feature name or --clear\n');
  assert.deepEqual(neither.jobs, []);

  const old = await withPage({}, 'inspect', '--clear');
  assert.equal(old.stderr, 'ERROR: inspect failed: inspectClear helper not in shell — update brixel\n' +
    'Error: inspectClear helper not in shell — update brixel\n');
});

test('time-outs: the message with the job id and the hint; 0 seconds polls never', async () => {
  const page = new ScriptedPage(server.url, { answer: () => ScriptedPage.SILENT }).start();
  const r = await brixel(['measure', 'U1', 'U2', '--timeout-secs', '1', '--port', String(server.port)]);
  await page.stop();
  assert.equal(r.status, 1);
  const id = /result (eval_\S+)\n/.exec(r.stderr)[1];
  assert.equal(r.stderr, `ERROR: timeout waiting for measurement result ${id}\nHint: is the webview open and loaded?\nError: timeout\n`);
  const job = (await getJson(server.port, `/eval/${id}`)).json;
  assert.equal(job.done, false);

  const zero = await brixel(['inspect', 'U1', '--timeout-secs', '0', '--port', String(server.port)]);
  assert.match(zero.stderr, /^ERROR: timeout waiting for inspect result eval_\S+\nHint: is the webview open and loaded\?\nError: timeout\n$/);
});

test('the largest --timeout-secs does not overflow the deadline', async () => {
  const r = await withPage({ measureBetween: () => ({ ok: true, distance_mm: 2.5 }) },
    'measure', 'U1', 'U2', '--timeout-secs', '18446744073709551615');
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout, 'OK: measured U1 → U2 = 2.500 mm\n');
});

test('no server: the unreachable report', async () => {
  const port = await freePort();
  for (const args of [['measure', 'A', 'B'], ['inspect', 'A']]) {
    const r = await brixel([...args, '--port', String(port)]);
    assert.equal(r.status, 1);
    assert.match(r.stderr, /^ERROR: could not reach brixel: http:\/\/127\.0\.0\.1:\d+\/eval: .+\nHint: start it first with `brixel start <project-dir>`\nError: unreachable\n$/);
  }
});
