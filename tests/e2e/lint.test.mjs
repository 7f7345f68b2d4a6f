// `brixel lint` end to end: the real example board's build, handmade boards
// with every kind of finding, and the ways reading circuit.json fails.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { ROOT, brixel, tempDir } from '../helpers/run.mjs';

const FIXTURES = path.join(ROOT, 'tests', 'fixtures');
const ANALYSIS = path.join(FIXTURES, 'analysis');
const BOARD = path.join(FIXTURES, 'soic-blinker');

const cleanup = [];
after(() => {
  for (const dir of cleanup) fs.rmSync(dir, { recursive: true, force: true });
});

function project(circuit) {
  const dir = tempDir('brixel-lint-');
  cleanup.push(dir);
  if (circuit !== undefined) {
    fs.mkdirSync(path.join(dir, 'dist/lib/index'), { recursive: true });
    fs.writeFileSync(path.join(dir, 'dist/lib/index/circuit.json'), circuit);
  }
  return dir;
}

const BOARD_OK =
  'OK: no build errors in circuit.json\n' +
  'OK: traces: 7 routed / 9 declared\n' +
  'OK: every chip has a cad_component (1 chips)\n' +
  'OK: schematic: no overlapping symbols (5 components)\n' +
  '\n' +
  'OK: all checks passed (4 ok)\n';

test('the example board passes every check', async () => {
  const r = await brixel(['lint', '--project', BOARD]);
  assert.equal(r.stderr, '');
  assert.equal(r.stdout, BOARD_OK);
  assert.equal(r.status, 0);
});

test('without --project lint reads the current folder', async () => {
  const r = await brixel(['lint'], { cwd: BOARD });
  assert.equal(r.stdout, BOARD_OK);
  assert.equal(r.status, 0);
});

test('--quiet keeps only the blank line and the summary, one pass fewer', async () => {
  const r = await brixel(['lint', '--project', BOARD, '--quiet']);
  assert.equal(r.stdout, '\nOK: all checks passed (3 ok)\n');
  assert.equal(r.stderr, '');
  assert.equal(r.status, 0);
});

test('every kind of finding, in check order, fails the board', async () => {
  const dir = path.join(ANALYSIS, 'lint-findings');
  const want = {
    stdout: fs.readFileSync(path.join(dir, 'expected.stdout'), 'utf8'),
    stderr: fs.readFileSync(path.join(dir, 'expected.stderr'), 'utf8'),
  };
  const r = await brixel(['lint', '--project', dir]);
  assert.equal(r.stdout, want.stdout);
  assert.equal(r.stderr, want.stderr);
  assert.equal(r.status, 1);

  // Quiet drops the one OK line; the pass it stood for still counts.
  const q = await brixel(['lint', '--project', dir, '--quiet']);
  assert.equal(q.stdout, '\n');
  assert.equal(q.stderr, want.stderr);
  assert.equal(q.status, 1);
});

test('a board that cannot be read fails before any check', async () => {
  const missing = project();
  const cases = [
    {
      dir: missing,
      stderr: `Error: couldn't read ${missing}/dist/lib/index/circuit.json \u2014 did you run \`bunx tsci build\`?\n` +
        '\nCaused by:\n    No such file or directory (os error 2)\n',
    },
    {
      dir: path.join(ANALYSIS, 'lint-object'),
      stderr: 'Error: circuit.json parse\n\nCaused by:\n' +
        '    [json.exception.type_error.302] type must be array, but is object\n',
    },
  ];
  for (const c of cases) {
    const r = await brixel(['lint', '--project', c.dir]);
    assert.equal(r.stdout, '');
    assert.equal(r.stderr, c.stderr);
    assert.equal(r.status, 1);
  }

  const bad = project(Buffer.from('[{"type":"source_component","name":"\xff"}]', 'latin1'));
  const r = await brixel(['lint', '--project', bad]);
  assert.equal(r.stdout, '');
  assert.match(r.stderr, /^Error: couldn't read .*\n\nCaused by:\n    stream did not contain valid UTF-8\n$/);
  assert.equal(r.status, 1);
});

test('a circuit.json nested past 512 levels fails with an ERROR line, one level less passes', async () => {
  const nested = (levels) => '['.repeat(levels) + ']'.repeat(levels);
  const deep = project(`[{"type":"pcb_trace","route":${nested(100000)}}]`);
  let r = await brixel(['lint', '--project', deep]);
  assert.equal(r.stdout, '');
  assert.equal(r.stderr,
    `ERROR: ${deep}/dist/lib/index/circuit.json: JSON nested deeper than 512 levels\n` +
    'Error: circuit.json parse\n\nCaused by:\n    JSON nested deeper than 512 levels\n');
  assert.equal(r.status, 1);

  r = await brixel(['lint', '--project', project(nested(512)), '--quiet']);
  assert.equal(r.stdout, '\nOK: all checks passed (3 ok)\n');
  assert.equal(r.status, 0);
});

test('lint takes no positional project and no --json', async () => {
  for (const args of [['lint', '.'], ['lint', '--json'], ['lint', '--quiet', '--quiet']]) {
    const r = await brixel(args);
    assert.equal(r.status, 2, args.join(' '));
    assert.equal(r.stdout, '');
  }
});
