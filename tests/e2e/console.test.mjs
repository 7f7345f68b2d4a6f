// `brixel console` against the real server's console ring: tail, level
// filter, --since, following, and the server going away.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { BRIXEL, brixel, brixelProcess, freePort, run, sleep, stopAll, stopProcess, tempDir } from '../helpers/run.mjs';
import { getJson, postJson, startTestServer } from '../helpers/test_server.mjs';

after(stopAll);

const LINE = /^\[ {0,5}(\d+)\] (\d+)\.(\d{3}) (LOG|WRN|ERR) (.*)$/;

function parse(stdout) {
  return stdout.split('\n').filter(Boolean).map((l) => {
    const m = LINE.exec(l);
    assert.ok(m, `line ${JSON.stringify(l)}`);
    return { seq: Number(m[1]), label: m[4], text: m[5] };
  });
}

async function serverWith(messages) {
  const server = await startTestServer(tempDir('brixel-console-'));
  if (messages.length) await postJson(server.port, '/console', { messages });
  return server;
}

test('prints every entry with its label; the tail keeps the last ones', async () => {
  const server = await serverWith([
    { level: 'log', text: 'hello' }, { level: 'warn', text: 'slow' }, { level: 'error', text: 'boom' },
    { level: 'info', text: 'fyi' }, { level: 'WARN', text: 'caps' }, { text: 'no level' },
  ]);
  const all = await brixel(['console', '--port', String(server.port)]);
  assert.equal(all.status, 0, all.stderr);
  assert.deepEqual(parse(all.stdout), [
    { seq: 0, label: 'LOG', text: 'hello' }, { seq: 1, label: 'WRN', text: 'slow' },
    { seq: 2, label: 'ERR', text: 'boom' }, { seq: 3, label: 'LOG', text: 'fyi' },
    { seq: 4, label: 'LOG', text: 'caps' }, { seq: 5, label: 'LOG', text: 'no level' },
  ]);
  assert.match(all.stdout, /^\[     0\] \d+\.\d{3} LOG hello\n/);

  const tail = await brixel(['console', '--tail', '2', '--port', String(server.port)]);
  assert.deepEqual(parse(tail.stdout).map((e) => e.seq), [4, 5]);
  const none = await brixel(['console', '--tail', '0', '--port', String(server.port)]);
  assert.equal(none.stdout, '');
  assert.equal(none.status, 0);
});

test('the level filter applies after the tail and compares levels exactly', async () => {
  const server = await serverWith([
    { level: 'error', text: 'e0' }, { level: 'warn', text: 'w1' }, { level: 'log', text: 'l2' },
    { level: 'error', text: 'e3' }, { level: 'WARN', text: 'W4' },
  ]);
  const port = String(server.port);
  const both = await brixel(['console', '--level', 'WARN, error', '--port', port]);
  assert.deepEqual(parse(both.stdout).map((e) => e.text), ['e0', 'w1', 'e3']);
  const lastTwo = await brixel(['console', '--level', 'error', '--tail', '2', '--port', port]);
  assert.deepEqual(parse(lastTwo.stdout).map((e) => e.text), ['e3']);
  const since = await brixel(['console', '--since', '3', '--port', port]);
  assert.deepEqual(parse(since.stdout).map((e) => e.seq), [3, 4]);
  const beyond = await brixel(['console', '--since', '100', '--port', port]);
  assert.equal(beyond.stdout, '');
});

test('--follow prints new entries as they arrive and ends when the server goes away', async () => {
  const server = await serverWith([{ text: 'old' }]);
  const follow = brixelProcess(['console', '-f', '--tail', '0', '--port', String(server.port)]);
  await sleep(600);
  await postJson(server.port, '/console', { level: 'warn', text: 'fresh' });
  await follow.waitFor(/WRN fresh\n/, 10000);
  await postJson(server.port, '/console', { messages: [{ text: 'a' }, { level: 'error', text: 'b' }] });
  await follow.waitFor(/ERR b\n/, 10000);
  assert.deepEqual(parse(follow.stdoutText).map((e) => e.text), ['fresh', 'a', 'b']);

  await server.stop();
  const ended = await follow.exited;
  assert.equal(ended.code, 1);
  assert.match(follow.stderrText, new RegExp(`^ERROR: could not reach brixel: http://127\\.0\\.0\\.1:${server.port}/console\\?since=4: .+\n` +
    'Hint: start it first with `brixel start <project-dir>`\nError: unreachable\n$'));
  await stopProcess(follow);
});

test('with no server the unreachable report', async () => {
  const port = await freePort();
  const r = await brixel(['console', '--port', String(port)]);
  assert.equal(r.status, 1);
  assert.match(r.stderr, /^ERROR: could not reach brixel: .+\nHint: start it first with `brixel start <project-dir>`\nError: unreachable\n$/);
});

test('colours the label and dims the time only on a terminal', async () => {
  const server = await serverWith([{ level: 'warn', text: 'tty' }]);
  const cmd = `${BRIXEL} console --port ${server.port}`;
  const tty = await run('script', ['-qec', cmd, '/dev/null']);
  assert.equal(tty.status, 0, tty.stderr);
  assert.match(tty.stdout, /\[     0\] \x1b\[2m\d+\.\d{3}\x1b\[0m \x1b\[1;33mWRN\x1b\[0m tty/);
  const piped = await brixel(['console', '--port', String(server.port)]);
  assert.doesNotMatch(piped.stdout, /\x1b/);
});

test("the page's text shows its control characters on a terminal and in a pipe", async () => {
  const text = 'a\x1b]0;pwned\x07b\u009b2J\r\ttab\nnext line';
  const server = await serverWith([{ level: 'log', text }]);
  const cmd = `${BRIXEL} console --port ${server.port}`;
  const tty = await run('script', ['-qec', cmd, '/dev/null']);
  assert.equal(tty.status, 0, tty.stderr);
  assert.match(tty.stdout.replace(/\r\n/g, '\n'),
    /\x1b\[1;36mLOG\x1b\[0m a\\x1B\]0;pwned\\x07b\\x9B2J\\x0D\ttab\\x0Anext line\n$/);
  const piped = await brixel(['console', '--port', String(server.port)]);
  assert.ok(piped.stdout.endsWith(' LOG a\\x1B]0;pwned\\x07b\\x9B2J\\x0D\ttab\\x0Anext line\n'), JSON.stringify(piped.stdout));
});

test("a line feed in the page's text cannot print a line that reads like ours", async () => {
  const text = 'done\nOK: forged line\nERROR: and another';
  const server = await serverWith([{ level: 'warn', text }]);
  const r = await brixel(['console', '--port', String(server.port)]);
  assert.equal(r.status, 0, r.stderr);
  assert.match(r.stdout, /^\[     0\] \d+\.\d{3} WRN done\\x0AOK: forged line\\x0AERROR: and another\n$/);
  // The server's own JSON keeps the text as the page sent it.
  const kept = await getJson(server.port, '/console?since=0');
  assert.equal(kept.json.messages[0].text, text);
});
