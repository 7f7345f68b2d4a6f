// The snippets of the evaluation commands on the real page in headless
// Chromium: each must parse and run in the page's shared script scope and
// come back as an answer (a result or the page's own error), never a
// time-out or a script error. The page's console reaches `brixel console`.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { openBoardSession } from '../helpers/page_checks.mjs';

let server;
let page;
let close;
before(async () => ({ server, page, close } = await openBoardSession()));
after(() => close && close());

// Texts of script errors that would mean a snippet is broken, not answered.
const SCRIPT_FAULT = /SyntaxError|ReferenceError|is not defined|is not a function|Unexpected token|Cannot read properties/;

test('every evaluation command gets an answer from the page', async () => {
  const commands = [
    [['highlight', '--list-kinds'], 'highlight'],
    [['highlight', '--kind', 'chip'], 'highlight'],
    [['highlight', '--kind', 'led', '--no-fit'], 'highlight'],
    [['highlight', '--off'], 'highlight'],
    [['toggle-group', '--kind', 'capacitor', '--hide'], 'toggle-group'],
    [['toggle-group', '--kind', 'capacitor', '--show'], 'toggle-group'],
    [['measure', 'U1', 'D1'], 'measurement'],
    [['measure', 'a"b\\c', 'U1'], 'measurement'],
    [['inspect', 'U1'], 'inspect'],
    [['inspect', 'board'], 'inspect'],
    [['inspect', '--clear'], 'inspect'],
    [['net', '--list'], 'net'],
    [['net', '--on'], 'net'],
    [['net', 'GND'], 'net'],
    [['net', '--clear'], 'net'],
    [['net', '--off'], 'net'],
  ];
  for (const [args, prefix] of commands) {
    const r = await server.brixel([...args, '--timeout-secs', '20']);
    const label = args.join(' ');
    assert.doesNotMatch(r.stderr, /timeout|unreachable/, label);
    assert.doesNotMatch(r.stdout + r.stderr, SCRIPT_FAULT, label);
    if (r.status === 0) {
      assert.match(r.stdout, /^OK: /, label);
    } else {
      // an answer of the page: "<prefix> failed: <text>", or an empty kind
      assert.match(r.stderr, new RegExp(`^ERROR: (${prefix} failed: |no components of kind )`), `${label}: ${r.stderr}`);
    }
  }
  assert.deepEqual(page.errors.map((e) => String(e)), []);
});

test('queued snippets that are not waited for run without script errors', async () => {
  for (const args of [['fit-to-component', 'U1'], ['fit-to-component', 'U1', '--radius', '12'], ['toggle-component', 'R1', '--promote']]) {
    const r = await server.brixel(args);
    assert.equal(r.status, 0, r.stderr);
  }
  // the page takes each job within a poll; their results are stored on the server
  await new Promise((r) => setTimeout(r, 2000));
  const answers = await server.brixel(['eval', '--quiet', 'return 1']);
  assert.equal(answers.stdout, '1\n');
  assert.deepEqual(page.errors.map((e) => String(e)), []);
});

test('brixel console prints what the page logged', async () => {
  const r = await server.brixel(['eval', '--quiet', 'console.warn("from the page", {n: 1}); console.error("bad"); return true']);
  assert.equal(r.stdout, 'true\n');
  let out = '';
  for (let i = 0; i < 40 && !/ERR bad/.test(out); i++) {
    await new Promise((res) => setTimeout(res, 250));
    out = (await server.brixel(['console', '--level', 'warn,error', '--tail', '20'])).stdout;
  }
  assert.match(out, /\] \d+\.\d{3} WRN from the page \{"n":1\}\n/);
  assert.match(out, /\] \d+\.\d{3} ERR bad\n/);
});
