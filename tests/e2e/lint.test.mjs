// `brixel lint` end to end: the real example board's build, handmade boards
// with every kind of finding, and the ways reading circuit.json fails.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { BRIXEL, ROOT, brixel, run, tempDir } from '../helpers/run.mjs';
import { SPECIAL_FILES, boundedBrixel, plantLongKeys, plantSpecial, plantTinyElements } from '../helpers/special_files.mjs';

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

// What lint prints after these passes when every check passed: they, a blank
// line and their count, or under --quiet the blank line and the count of
// those still counted (the traces pass is not).
function allPassed(passes, { quiet = false } = {}) {
  const lines = passes.split('\n').filter((line) => line.startsWith('OK: '));
  const counted = quiet ? lines.filter((line) => !line.startsWith('OK: traces: ')) : lines;
  return `${quiet ? '' : passes}\nOK: all checks passed (${counted.length} ok)\n`;
}

const BOARD_PASSES =
  'OK: no build errors in circuit.json\n' +
  'OK: traces: 7 routed / 9 declared\n' +
  'OK: every chip has a cad_component (1 chips)\n' +
  'OK: schematic: no overlapping symbols (5 components)\n';
const BOARD_OK = allPassed(BOARD_PASSES);
// A board with nothing any check reads.
const NOTHING_READ_QUIET = allPassed(
  'OK: no build errors in circuit.json\n' +
  'OK: traces: 0 routed / 0 declared\n' +
  'OK: every chip has a cad_component (0 chips)\n' +
  'OK: schematic: no overlapping symbols (0 components)\n', { quiet: true });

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
  assert.equal(r.stdout, allPassed(BOARD_PASSES, { quiet: true }));
  assert.equal(r.stderr, '');
  assert.equal(r.status, 0);
});

// Boards from tscircuit's own templates (@tscircuit/common): the shield draws
// its headers as one chip with do_not_place and no model, which is no ghost;
// the MicroMod card edge has a model entry of its own.
test('boards from tscircuit\'s own templates pass every check', async () => {
  const cases = [
    ['arduino-shield', 7, 9, 2, 5], ['pi-hat', 7, 9, 1, 5], ['micromod-card', 5, 7, 1, 4],
  ];
  for (const [board, routed, declared, chips, components] of cases) {
    const r = await brixel(['lint', '--project', path.join(FIXTURES, board)]);
    assert.equal(r.stderr, '', board);
    assert.equal(r.stdout, allPassed('OK: no build errors in circuit.json\n' +
      `OK: traces: ${routed} routed / ${declared} declared\n` +
      `OK: every chip has a cad_component (${chips} chips)\n` +
      `OK: schematic: no overlapping symbols (${components} components)\n`), board);
    assert.equal(r.status, 0, board);
  }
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

// Each failure names the file; the build hint only where a build would help.
test('a board that cannot be read fails before any check, naming the file', async () => {
  const unbuilt = project();
  fs.writeFileSync(path.join(unbuilt, 'package.json'), '{}');
  const gone = path.join(project(), 'gone');
  const inLib = path.join(BOARD, 'lib');
  const object = path.join(ANALYSIS, 'lint-object');
  const cutShort = project('[1, 2');
  const latin1 = project(Buffer.from('[{"type":"source_component","name":"\xff"}]', 'latin1'));
  const board = (dir) => `${dir}/dist/lib/index/circuit.json`;
  const cases = [
    ['a project not built yet', ['--project', unbuilt],
      `couldn't read ${board(unbuilt)} \u2014 did you run \`bunx tsci build\`?`, ['No such file or directory (os error 2)']],
    ['run in a folder that is no project', [], `couldn't read ${board(inLib)} \u2014 ${inLib} is not a tscircuit project (no package.json)`,
      ['No such file or directory (os error 2)']],
    ['a project folder that is not there', ['--project', gone], `couldn't read ${board(gone)} \u2014 ${gone} does not exist`,
      ['No such file or directory (os error 2)']],
    ['a build that is no UTF-8', ['--project', latin1], `couldn't read ${board(latin1)}`, ['stream did not contain valid UTF-8']],
    ['an object, not an array', ['--project', object], 'circuit.json parse',
      [`parsing ${board(object)}`, '[json.exception.type_error.302] type must be array, but is object']],
    ['JSON cut short', ['--project', cutShort], 'circuit.json parse', [`parsing ${board(cutShort)}`,
      '[json.exception.parse_error.101] parse error at line 1, column 6: syntax error while parsing array - ' +
      "unexpected end of input; expected ']'"]],
  ];
  for (const [what, args, message, causes] of cases) {
    const r = await brixel(['lint', ...args], { cwd: inLib });
    assert.equal(r.stdout, '', what);
    assert.equal(r.stderr, `Error: ${message}\n\nCaused by:\n${causes.map((c) => `    ${c}\n`).join('')}`, what);
    assert.equal(r.status, 1, what);
  }
});

test('a FIFO, a /dev/zero link or a folder as circuit.json is refused unread, in bounded memory', async () => {
  for (const [what, plant] of SPECIAL_FILES) {
    const dir = project();
    const file = path.join(dir, 'dist/lib/index/circuit.json');
    plantSpecial(plant, file);
    const r = await boundedBrixel(['lint', '--project', dir]);
    assert.equal(r.signal, null, `${what}: ended by ${r.signal}`);
    assert.equal(r.stdout, '', what);
    assert.equal(r.stderr, `Error: couldn't read ${file}\n\nCaused by:\n    not a regular file\n`, what);
    assert.equal(r.status, 1, what);
  }
});

test('a circuit.json nested past 512 levels fails with an ERROR line, one level less passes', async () => {
  const nested = (levels) => '['.repeat(levels) + ']'.repeat(levels);
  const deep = project(`[{"type":"pcb_trace","route":${nested(100000)}}]`);
  let r = await brixel(['lint', '--project', deep]);
  assert.equal(r.stdout, '');
  assert.equal(r.stderr,
    `ERROR: ${deep}/dist/lib/index/circuit.json: JSON nested deeper than 512 levels\n` +
    `Error: circuit.json parse\n\nCaused by:\n    parsing ${deep}/dist/lib/index/circuit.json\n` +
    '    JSON nested deeper than 512 levels\n');
  assert.equal(r.status, 1);

  r = await brixel(['lint', '--project', project(nested(512)), '--quiet']);
  assert.equal(r.stdout, NOTHING_READ_QUIET);
  assert.equal(r.status, 0);
});

// A cloned project's circuit.json of tiny elements, just under the size cap,
// read by lint under a 1 GiB address space: elements of a type no check uses
// are passed over as they are read; elements it counts fill the bound on
// what is held, which fails naming the file and the limit.
test('a circuit.json of tiny elements up to the size cap is read in bounded memory', { timeout: 180000 }, async () => {
  const bounded = (dir) => boundedBrixel(['lint', '--project', dir, '--quiet'],
    { addressSpace: 1024 * 1024 * 1024, timeoutMs: 120000 });
  const skipped = project();
  plantTinyElements(path.join(skipped, 'dist/lib/index/circuit.json'), { type: 'pcb_silkscreen_dot' });
  let r = await bounded(skipped);
  assert.equal(r.signal, null, r.stderr);
  assert.equal(r.stderr, '');
  assert.equal(r.stdout, NOTHING_READ_QUIET);
  assert.equal(r.status, 0);

  const counted = project();
  const file = path.join(counted, 'dist/lib/index/circuit.json');
  plantTinyElements(file, { type: 'pcb_trace' });
  r = await bounded(counted);
  assert.equal(r.signal, null, r.stderr);
  assert.equal(r.stdout, '');
  const limit = 'more than 3000000 values and keys in the board elements brixel reads';
  assert.equal(r.stderr, `ERROR: ${file}: ${limit}\nError: circuit.json parse\n\nCaused by:\n    parsing ${file}\n    ${limit}\n`);
  assert.equal(r.status, 1);
});

// Keys count too, and their bytes: one trace whose "center" holds about two
// million keys of 125 bytes (few values, a great deal of text) is refused
// at the bound on text held, within a 512 MiB address space.
test('a circuit.json element of millions of long keys is refused in bounded memory', { timeout: 180000 }, async () => {
  const dir = project();
  const file = path.join(dir, 'dist/lib/index/circuit.json');
  plantLongKeys(file);
  const r = await boundedBrixel(['lint', '--project', dir, '--quiet'], { timeoutMs: 120000 });
  assert.equal(r.signal, null, r.stderr);
  assert.equal(r.stdout, '');
  const limit = 'more than 33554432 bytes of keys and strings in the board elements brixel reads';
  assert.equal(r.stderr, `ERROR: ${file}: ${limit}\nError: circuit.json parse\n\nCaused by:\n    parsing ${file}\n    ${limit}\n`);
  assert.equal(r.status, 1);
});

test('lint takes no positional project and no --json', async () => {
  for (const args of [['lint', '.'], ['lint', '--json'], ['lint', '--quiet', '--quiet']]) {
    const r = await brixel(args);
    assert.equal(r.status, 2, args.join(' '));
    assert.equal(r.stdout, '');
  }
});

// Names from a hostile circuit.json: a window title, colours, a cursor move
// and an 8-bit CSI.
const HOSTILE = [
  { type: 'source_component', source_component_id: 's1', ftype: 'simple_chip', name: 'U\x1b]0;pwned\x07X' },
  { type: 'pcb_component', source_component_id: 's1', pcb_component_id: 'p1' },
  { type: 'pcb_placement_error', message: 'moved \x1b[31mred\x1b[0m \u009b2J' },
  { type: 'source_component', source_component_id: 's2', name: 'R\x1b[1A\r' },
  { type: 'pcb_trace_error', message: 'short\nOK: all checks passed' },
  { type: 'schematic_component', source_component_id: 's1', center: { x: 0, y: 0 }, size: { width: 1, height: 1 } },
  { type: 'schematic_component', source_component_id: 's2', center: { x: 0, y: 0 }, size: { width: 1, height: 1 } },
];

test('names from circuit.json reach a terminal or a pipe with their control characters shown', async () => {
  const dir = project(JSON.stringify(HOSTILE));
  // [raw text, as shown]: in status lines on both streams and in the
  // overlap pairs written below them.
  const shown = [
    ['moved \x1b[31mred\x1b[0m \u009b2J', 'moved \\x1B[31mred\\x1B[0m \\x9B2J'],
    ['U\x1b]0;pwned\x07X', 'U\\x1B]0;pwned\\x07X'],
    ['R\x1b[1A\r', 'R\\x1B[1A\\x0D'],
    // a line feed that would start a line of its own, like ours
    ['short\nOK: all checks passed', 'short\\x0AOK: all checks passed'],
  ];
  // `brixel lint 2>&1 | tee lint.log` shows the same as the terminal, bare.
  const piped = await brixel(['lint', '--project', dir]);
  assert.equal(piped.status, 1);
  const pipedText = piped.stdout + piped.stderr;
  for (const [raw, escaped] of shown) {
    assert.ok(pipedText.includes(escaped), JSON.stringify(escaped));
    assert.ok(!pipedText.includes(raw), JSON.stringify(raw));
  }
  assert.ok(piped.stderr.includes('      U\\x1B]0;pwned\\x07X ⨯ R\\x1B[1A\\x0D  (100% overlap)\n'), piped.stderr);
  assert.doesNotMatch(pipedText, /[\x00-\x08\x0b-\x1f\x7f\u0080-\u009f]/, JSON.stringify(pipedText));

  const tty = await run('script', ['-qec', `${BRIXEL} lint --project ${dir}`, '/dev/null']);
  assert.equal(tty.status, 1);
  const screen = tty.stdout.replace(/\r\n/g, '\n');
  for (const [, escaped] of shown) assert.ok(screen.includes(escaped), `${escaped} in ${JSON.stringify(screen)}`);
  assert.ok(screen.includes('      U\\x1B]0;pwned\\x07X ⨯ R\\x1B[1A\\x0D  (100% overlap)\n'), screen);
  // The only escape sequences left are the prefixes' own colours.
  const bare = screen.replace(/\x1b\[(1;3[123]|0)m/g, '');
  assert.doesNotMatch(bare, /[\x00-\x08\x0b-\x1f\x7f\u0080-\u009f]/, JSON.stringify(bare));
});
