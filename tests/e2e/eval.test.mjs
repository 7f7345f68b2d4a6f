// `brixel eval` end to end: the real server (test build) with a scripted
// page, and scripted servers for the replies a real one does not give.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { brixel, freePort, stopAll, tempDir, writeToken } from '../helpers/run.mjs';
import { ScriptedPage } from '../helpers/scripted_page.mjs';
import { request, startTestServer } from '../helpers/test_server.mjs';

after(stopAll);

const TIMEOUT_HINT = "Hint: is the webview open and loaded? `velk-cli ostrel webview refresh --name '<tab>'` may help\n";

function project() {
  const dir = path.join(tempDir(), 'eval-board');
  fs.mkdirSync(dir);
  return dir;
}

describe('with a page connected', () => {
  let srv;
  let page;
  before(async () => {
    srv = await startTestServer(project());
    page = new ScriptedPage(srv.url, { intervalMs: 20 }).start();
  });
  after(async () => { await page.stop(); await srv.stop(); });

  const evaluate = (...args) => brixel(['eval', '--port', String(srv.port), ...args]);

  test('prints queued <id> and the answer', async () => {
    const r = await evaluate('return 1+1');
    assert.equal(r.status, 0, r.stderr);
    assert.match(r.stderr, /^queued eval_\d+\n$/);
    assert.equal(r.stdout, '2\n');
    const id = r.stderr.trim().split(' ')[1];
    assert.equal(page.jobs.at(-1).id, id);
    assert.equal(page.jobs.at(-1).code, 'return 1+1');
  });

  test('--quiet prints only the answer; answers are pretty JSON with sorted keys', async () => {
    const cases = [
      ["return 'x'", '"x"\n'],
      ['1+1', 'null\n'],
      ['return {b: 1, a: [1, "ü"]}', '{\n  "a": [\n    1,\n    "ü"\n  ],\n  "b": 1\n}\n'],
      ['await new Promise((r) => setTimeout(r, 300)); return true', 'true\n'],
      // C1 controls as \u escapes: the same JSON value, none raw on a terminal
      ["return {'t\\u009b': 'a\\u009b2J\\u0080\\u009f\\u00a0'}", '{\n  "t\\u009b": "a\\u009b2J\\u0080\\u009f\u00a0"\n}\n'],
    ];
    for (const [code, out] of cases) {
      const r = await evaluate('--quiet', code);
      assert.equal(r.status, 0, r.stderr);
      assert.equal(r.stderr, '');
      assert.equal(r.stdout, out, code);
    }
  });

  test('a snippet that throws still ends with status 0 and prints the error', async () => {
    const r = await evaluate('--quiet', "throw new Error('boom')");
    assert.equal(r.status, 0);
    const answer = JSON.parse(r.stdout);
    assert.equal(answer.error, 'boom');
    assert.match(answer.stack, /boom/);
  });
});

describe('without an answer', () => {
  test('no page: the time-out lines after --timeout-secs, status 1', async () => {
    const srv = await startTestServer(project());
    after(() => srv.stop());
    for (const secs of ['1', '0']) {
      const r = await brixel(['eval', '--port', String(srv.port), '--timeout-secs', secs, 'return 1']);
      assert.equal(r.status, 1);
      assert.equal(r.stdout, '');
      const m = /^queued (eval_\d+)\nERROR: timeout waiting for result of (eval_\d+)\n/.exec(r.stderr);
      assert.ok(m, r.stderr);
      assert.equal(m[1], m[2]);
      assert.ok(r.stderr.endsWith(`${TIMEOUT_HINT}Error: timeout\n`), r.stderr);
    }
    // A page that connects later is handed neither job.
    assert.equal((await request(srv.port, 'GET', '/eval/pending')).status, 204);
  });

  test('a page that takes the job and never answers times out the same way', async () => {
    const srv = await startTestServer(project());
    const page = new ScriptedPage(srv.url, { intervalMs: 20, answer: () => ScriptedPage.SILENT }).start();
    after(async () => { await page.stop(); await srv.stop(); });
    const r = await brixel(['eval', '--quiet', '--port', String(srv.port), '--timeout-secs', '1', 'return 1']);
    assert.equal(r.status, 1);
    assert.equal(page.jobs.length, 1);
    assert.equal(r.stderr, `ERROR: timeout waiting for result of ${page.jobs[0].id}\n${TIMEOUT_HINT}Error: timeout\n`);
  });

  test('no server: the unreachable report', async () => {
    const port = await freePort();
    const r = await brixel(['eval', '--port', String(port), 'return 1']);
    assert.equal(r.status, 1);
    assert.match(r.stderr, new RegExp(`^ERROR: could not reach brixel: http://127\\.0\\.0\\.1:${port}/eval: .+\\n`));
    assert.ok(r.stderr.endsWith('Hint: start it first with `brixel start <project-dir>`\nError: unreachable\n'), r.stderr);
  });
});

// A server answering POST /eval and GET /eval/<id> as scripted.
async function scripted({ post, poll }) {
  const server = http.createServer((req, res) => {
    const [status, body] = req.method === 'POST' ? post : poll(req.url);
    res.writeHead(status, { 'Content-Type': 'application/json' });
    res.end(body);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  after(() => server.close());
  writeToken(server.address().port);
  return server.address().port;
}

describe('odd replies', () => {
  test('posting and polling failures give their own errors', async () => {
    const cases = [
      [{ post: [200, 'not json'] }, /^Error: Failed to read JSON: /],
      [{ post: [200, '{"x":1}'] }, /^Error: server returned no id: \{"x":1\}\n$/],
      [{ post: [200, '{"id":7}'] }, /^Error: server returned no id: \{"id":7\}\n$/],
      [{ post: [200, '{"id":"gone"}'], poll: () => [404, '{"error":"no such job"}'] }, /^queued gone\nError: http:\/\/127\.0\.0\.1:\d+\/eval\/gone: status code 404\n$/],
      [{ post: [200, '{"id":"j"}'], poll: () => [200, '<html>'] }, /^queued j\nError: Failed to read JSON: /],
      [{ post: [500, ''] }, /^ERROR: could not reach brixel: http:\/\/127\.0\.0\.1:\d+\/eval: status code 500\n/],
      [{ post: [503, '{"error":"too many evaluations waiting for the page (at most 1000)"}'] },
        /^ERROR: brixel refused the evaluation: too many evaluations waiting for the page \(at most 1000\)\nHint: the page takes waiting evaluations one by one; is the webview open and loaded\?\nError: busy\n$/],
      [{ post: [413, ''] }, /^ERROR: brixel refused the evaluation: code too large\nHint: one evaluation holds at most 1 MiB of code\nError: code too large\n$/],
    ];
    for (const [script, want] of cases) {
      const port = await scripted(script);
      const r = await brixel(['eval', '--port', String(port), '--timeout-secs', '3', 'return 1']);
      assert.equal(r.status, 1);
      assert.match(r.stderr, want);
    }
  });

  test('polls that never say done run into the deadline', async () => {
    let polls = 0;
    const port = await scripted({ post: [200, '{"id":"slow"}'], poll: () => { polls++; return [200, '{"done":"true","id":"slow"}']; } });
    const r = await brixel(['eval', '--quiet', '--port', String(port), '--timeout-secs', '1', 'x']);
    assert.equal(r.status, 1);
    assert.equal(r.stderr, `ERROR: timeout waiting for result of slow\n${TIMEOUT_HINT}Error: timeout\n`);
    assert.ok(polls >= 1);
  });
});
