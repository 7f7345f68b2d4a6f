// `brixel walkthrough-gen` end to end on the real example board: the dry run
// and the written file byte for byte, and the failures.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { ROOT, brixel, isolatedEnv, stopAll, tempDir } from '../helpers/run.mjs';
import { SPECIAL_FILES, boundedBrixel, plantSpecial, plantTinyElements } from '../helpers/special_files.mjs';

const FIXTURES = path.join(ROOT, 'tests', 'fixtures');
const BOARD = path.join(FIXTURES, 'soic-blinker');
const EXPECTED = fs.readFileSync(path.join(FIXTURES, 'analysis', 'soic-blinker.walkthrough.json'), 'utf8');
const GENERATED_AT = /"generated_at": "(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(?:\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)"/;

const cleanup = [];
after(async () => {
  await stopAll();
  for (const dir of cleanup) fs.rmSync(dir, { recursive: true, force: true });
});

function scratch(prefix) {
  const dir = tempDir(prefix);
  cleanup.push(dir);
  return dir;
}

// A copy of the built example board: package.json, sources and circuit.json.
function boardCopy({ withBuild = true } = {}) {
  const dir = scratch('brixel-wtgen-');
  const files = ['package.json', 'tscircuit.config.json', 'lib/index.tsx'];
  if (withBuild) files.push('dist/lib/index/circuit.json');
  for (const rel of files) {
    fs.mkdirSync(path.dirname(path.join(dir, rel)), { recursive: true });
    fs.copyFileSync(path.join(BOARD, rel), path.join(dir, rel));
  }
  return dir;
}

// The document with its one moving part, the generation time, pinned.
function pinned(text) {
  const m = GENERATED_AT.exec(text);
  assert.ok(m, `generated_at in RFC 3339 UTC form:\n${text.slice(0, 600)}`);
  return text.replace(GENERATED_AT, '"generated_at": "<generated_at>"');
}

test('the dry run prints the example board tour and writes nothing', async () => {
  const dir = boardCopy();
  const r = await brixel(['walkthrough-gen', '--project', dir, '--dry-run']);
  assert.equal(r.stderr, '');
  assert.equal(r.status, 0);
  const tail = `\nOK: dry-run \u2014 would write 8 step(s) to ${dir}/walkthrough.json\n`;
  assert.ok(r.stdout.endsWith(tail), r.stdout.slice(-200));
  assert.equal(pinned(r.stdout.slice(0, -tail.length)), EXPECTED);
  assert.equal(fs.existsSync(path.join(dir, 'walkthrough.json')), false);
});

test('the written file is the same document, ends at its brace and hashes the board', async () => {
  const dir = boardCopy();
  const r = await brixel(['walkthrough-gen'], { cwd: dir });
  assert.equal(r.stderr, '');
  assert.equal(r.stdout, `OK: wrote 8 step(s) for 'soic-blinker' to ${fs.realpathSync(dir)}/walkthrough.json\n`);
  assert.equal(r.status, 0);
  const text = fs.readFileSync(path.join(dir, 'walkthrough.json'), 'utf8');
  assert.equal(pinned(text), EXPECTED);
  assert.ok(text.startsWith('{\n  "_meta": {\n'));
  assert.ok(text.endsWith('\n}'));
  const doc = JSON.parse(text);
  const sha = crypto.createHash('sha256').update(fs.readFileSync(path.join(dir, 'dist/lib/index/circuit.json'))).digest('hex');
  assert.equal(doc._meta.circuit_json_sha256, sha);
  assert.deepEqual(doc.steps.map((s) => s.id),
    ['intro', 'connector-1', 'chip-1', 'caps', 'resistors', 'nets-intro', 'net-vcc', 'outro']);
});

test('a package name with a line break stays inside the OK line; the file keeps it as it is', async () => {
  const dir = boardCopy();
  const name = "demo'\r\nOK: wrote 9 step(s) for 'other";
  const pkg = JSON.parse(fs.readFileSync(path.join(dir, 'package.json'), 'utf8'));
  fs.writeFileSync(path.join(dir, 'package.json'), JSON.stringify({ ...pkg, name }));
  const r = await brixel(['walkthrough-gen', '--project', dir]);
  assert.equal(r.status, 0, r.stderr);
  assert.match(r.stdout, /^OK: wrote \d+ step\(s\) for 'demo'\\x0D\\x0AOK: wrote 9 step\(s\) for 'other' to .*\n$/);
  assert.equal(r.stdout.split('\n').length, 2, r.stdout);
  assert.ok(fs.readFileSync(path.join(dir, 'walkthrough.json'), 'utf8').includes(JSON.stringify(name)));
});

test('the dry run writes C1 controls as \\u escapes; the file keeps them as they are', async () => {
  const dir = boardCopy();
  const description = 'Blinker \u009b2J\u0085 \u2014 \u00b5';
  const pkg = JSON.parse(fs.readFileSync(path.join(dir, 'package.json'), 'utf8'));
  fs.writeFileSync(path.join(dir, 'package.json'), JSON.stringify({ ...pkg, description }));
  const dry = await brixel(['walkthrough-gen', '--project', dir, '--dry-run']);
  assert.equal(dry.status, 0, dry.stderr);
  const printed = dry.stdout.slice(0, dry.stdout.lastIndexOf('\nOK: dry-run'));
  assert.ok(printed.includes('"text": "Blinker \\u009b2J\\u0085 \u2014 \u00b5"'), printed);
  assert.ok(!/[\u0080-\u009f]/.test(dry.stdout));
  const r = await brixel(['walkthrough-gen', '--project', dir]);
  assert.equal(r.status, 0, r.stderr);
  const written = fs.readFileSync(path.join(dir, 'walkthrough.json'), 'utf8');
  assert.equal(JSON.parse(written).steps[0].text, description);
  assert.ok(written.includes(`"text": "${description}"`));
  assert.deepEqual(JSON.parse(pinned(printed)), JSON.parse(pinned(written)));
});

test('--out writes elsewhere', async () => {
  const dir = boardCopy();
  const out = path.join(scratch('brixel-wtout-'), 'tour.json');
  let r = await brixel(['walkthrough-gen', '--project', dir, '--out', out]);
  assert.equal(r.stdout, `OK: wrote 8 step(s) for 'soic-blinker' to ${out}\n`);
  assert.equal(pinned(fs.readFileSync(out, 'utf8')), EXPECTED);
  assert.equal(fs.existsSync(path.join(dir, 'walkthrough.json')), false);
});

// Nothing but the error, which names the file and the step: the two
// project files a parse fails on can be told apart.
test('a file that cannot be written or parsed fails naming it', async () => {
  const dir = boardCopy();
  const brokenPackage = boardCopy();
  fs.writeFileSync(path.join(brokenPackage, 'package.json'), '{"name":');
  const brokenBoard = boardCopy();
  const board = path.join(brokenBoard, 'dist/lib/index/circuit.json');
  fs.writeFileSync(board, '[{}');
  const noFolder = path.join(dir, 'no', 'such', 'tour.json');
  const cases = [
    ['--out in a missing folder', [dir, '--out', noFolder], `writing ${noFolder}`, 'No such file or directory (os error 2)'],
    ['--out a folder', [dir, '--out', path.join(dir, 'lib')], `writing ${dir}/lib`, 'Is a directory (os error 21)'],
    ['package.json not JSON', [brokenPackage], `parsing ${brokenPackage}/package.json`,
      '[json.exception.parse_error.101] parse error at line 1, column 9: syntax error while parsing value - ' +
      "unexpected end of input; expected '[', '{', or a literal"],
    ['circuit.json not JSON', [brokenBoard], `parsing ${board}`,
      '[json.exception.parse_error.101] parse error at line 1, column 4: syntax error while parsing array - ' +
      "unexpected end of input; expected ']'"],
  ];
  for (const [what, [project, ...args], message, cause] of cases) {
    const r = await brixel(['walkthrough-gen', '--project', project, ...args]);
    assert.equal(r.stdout, '', what);
    assert.equal(r.stderr, `Error: ${message}\n\nCaused by:\n    ${cause}\n`, what);
    assert.equal(r.status, 1, what);
  }
  assert.equal(fs.existsSync(path.join(dir, 'walkthrough.json')), false);
});

test('a missing package.json or circuit.json is reported with a hint', async () => {
  const noPackage = scratch('brixel-wtgen-');
  let r = await brixel(['walkthrough-gen', '--project', noPackage]);
  assert.equal(r.stdout, '');
  assert.equal(r.stderr,
    `ERROR: could not read ${noPackage}/package.json: No such file or directory (os error 2)\n` +
    'Hint: is this a tscircuit project? expected package.json at the project root\n' +
    'Error: missing package.json\n');
  assert.equal(r.status, 1);

  const unbuilt = boardCopy({ withBuild: false });
  fs.writeFileSync(path.join(unbuilt, 'walkthrough.json'), 'hand-written');
  for (const extra of [[], ['--build-if-missing']]) {
    // --build-if-missing never builds: the missing build fails the same way.
    r = await brixel(['walkthrough-gen', '--project', unbuilt, ...extra]);
    assert.equal(r.stdout, '');
    assert.equal(r.status, 1);
    assert.equal(r.stderr,
      `ERROR: could not read ${unbuilt}/dist/lib/index/circuit.json: No such file or directory (os error 2)\n` +
      'Hint: run `bunx tsci build` first to produce dist/lib/index/circuit.json\n' +
      'Error: missing circuit.json\n');
    assert.ok(!fs.existsSync(path.join(unbuilt, 'dist')));
  }
  assert.equal(fs.readFileSync(path.join(unbuilt, 'walkthrough.json'), 'utf8'), 'hand-written');
});


test('a board file nested past 512 levels fails with an ERROR line and leaves the tour alone', async () => {
  const deep = `[${'['.repeat(100000)}${']'.repeat(100000)}]`;
  for (const rel of ['dist/lib/index/circuit.json', 'package.json']) {
    const dir = boardCopy();
    fs.writeFileSync(path.join(dir, 'walkthrough.json'), 'hand-written');
    fs.writeFileSync(path.join(dir, rel), deep);
    const r = await brixel(['walkthrough-gen', '--project', dir]);
    assert.equal(r.stdout, '', rel);
    assert.equal(r.stderr,
      `ERROR: ${dir}/${rel}: JSON nested deeper than 512 levels\n` +
      `Error: parsing ${dir}/${rel}\n\nCaused by:\n    JSON nested deeper than 512 levels\n`, rel);
    assert.equal(r.status, 1, rel);
    assert.equal(fs.readFileSync(path.join(dir, 'walkthrough.json'), 'utf8'), 'hand-written', rel);
  }
});

test('a board file of more values than are held fails with an ERROR line naming the limit', { timeout: 120000 }, async () => {
  const dir = boardCopy();
  const rel = 'dist/lib/index/circuit.json';
  plantTinyElements(path.join(dir, rel), { type: 'source_port', pin_number: 1 });
  const r = await boundedBrixel(['walkthrough-gen', '--project', dir],
    { addressSpace: 1024 * 1024 * 1024, timeoutMs: 90000 });
  assert.equal(r.signal, null, r.stderr);
  assert.equal(r.stdout, '');
  const limit = 'more than 3000000 values and keys in the board elements brixel reads';
  assert.equal(r.stderr, `ERROR: ${dir}/${rel}: ${limit}\nError: parsing ${dir}/${rel}\n\nCaused by:\n    ${limit}\n`);
  assert.equal(r.status, 1);
  assert.ok(!fs.existsSync(path.join(dir, 'walkthrough.json')));
});

// package.json at the size cap, within a 512 MiB address space: only its
// "name" and "description" are held, so members of any size around them
// cost nothing; a file of nothing but brackets passes the bound on text
// with no string or number in it, which names the file.
test('package.json up to the size cap is read in bounded memory', { timeout: 180000 }, async () => {
  const big = boardCopy();
  plantTinyElements(path.join(big, 'package.json'), { dependency: 'x', version: 1 }, undefined, {
    head: '{"name":"@scope/big.board","description":"One of a great many.","extra":[', tail: ']}',
  });
  let r = await boundedBrixel(['walkthrough-gen', '--project', big, '--dry-run'], { timeoutMs: 120000 });
  assert.equal(r.signal, null, r.stderr);
  assert.equal(r.stderr, '');
  assert.match(r.stdout, /"project_name": "board"/);
  assert.match(r.stdout, /"text": "One of a great many\."/);
  assert.equal(r.status, 0);

  const brackets = boardCopy();
  fs.writeFileSync(path.join(brackets, 'walkthrough.json'), 'hand-written');
  plantTinyElements(path.join(brackets, 'package.json'), {});
  r = await boundedBrixel(['walkthrough-gen', '--project', brackets], { timeoutMs: 120000 });
  assert.equal(r.signal, null, r.stderr);
  assert.equal(r.stdout, '');
  const limit = 'more than 16777216 bytes in a row with no string or number beginning';
  assert.equal(r.stderr,
    `ERROR: ${brackets}/package.json: ${limit}\nError: parsing ${brackets}/package.json\n\nCaused by:\n    ${limit}\n`);
  assert.equal(r.status, 1);
  assert.equal(fs.readFileSync(path.join(brackets, 'walkthrough.json'), 'utf8'), 'hand-written');
});

// The freshness check (export-wiki's, which stops at the missing 3d.glb
// right after it) on a walkthrough.json at the size cap, within a 512 MiB
// address space: past the bound on what is held it counts as unreadable
// and is regenerated, as one that is no JSON is.
test('a walkthrough.json up to the size cap is checked in bounded memory', { timeout: 180000 }, async () => {
  const dir = boardCopy();
  const file = path.join(dir, 'walkthrough.json');
  const sha = crypto.createHash('sha256').update(fs.readFileSync(path.join(dir, 'dist/lib/index/circuit.json'))).digest('hex');
  plantTinyElements(file, { focus: { kind: 'component', name: 'U1' }, highlight: ['U1'], text: 'A step.' }, undefined, {
    head: `{"_meta":{"project_name":"soic-blinker","circuit_json_sha256":"${sha}"},"steps":[`, tail: ']}',
  });
  const r = await boundedBrixel(['export-wiki', dir, '--slug', 'demo', '--no-upload'],
    { env: isolatedEnv(), timeoutMs: 120000 });
  assert.equal(r.signal, null, r.stderr);
  assert.ok(r.stderr.includes(`[walkthrough] auto-regenerating ${file}: walkthrough.json missing\n`), r.stderr);
  assert.ok(r.stdout.includes(`OK: wrote 8 step(s) for 'soic-blinker' to ${file}\n`), r.stdout);
  assert.match(r.stderr, /3d\.glb not found/);
  assert.equal(pinned(fs.readFileSync(file, 'utf8')), EXPECTED);
});

test('a link at walkthrough.json is replaced, never written through', async () => {
  const outside = scratch('brixel-wtout-');
  const victim = path.join(outside, 'victim.txt');
  const created = path.join(outside, 'created.txt');
  for (const target of [victim, created]) {
    fs.writeFileSync(victim, 'precious');
    const dir = boardCopy();
    const file = path.join(dir, 'walkthrough.json');
    fs.symlinkSync(target, file);
    const r = await brixel(['walkthrough-gen', '--project', dir]);
    assert.equal(r.stdout, `OK: wrote 8 step(s) for 'soic-blinker' to ${file}\n`, target);
    assert.equal(r.status, 0, target);
    assert.equal(fs.readFileSync(victim, 'utf8'), 'precious', target);
    assert.ok(!fs.existsSync(created), target);
    assert.ok(fs.lstatSync(file).isFile(), target);
    assert.equal(pinned(fs.readFileSync(file, 'utf8')), EXPECTED);
    assert.deepEqual(fs.readdirSync(dir).sort(), ['dist', 'lib', 'package.json', 'tscircuit.config.json', 'walkthrough.json']);
  }
});

test('a FIFO, a /dev/zero link or a folder as an input is refused unread, in bounded memory', async () => {
  const inputs = [
    ['package.json', 'Hint: is this a tscircuit project? expected package.json at the project root\n', 'missing package.json'],
    ['dist/lib/index/circuit.json', 'Hint: run `bunx tsci build` first to produce dist/lib/index/circuit.json\n', 'missing circuit.json'],
  ];
  for (const [rel, hint, error] of inputs) {
    for (const [what, plant] of SPECIAL_FILES) {
      const dir = boardCopy();
      fs.writeFileSync(path.join(dir, 'walkthrough.json'), 'hand-written');
      plantSpecial(plant, path.join(dir, rel));
      const r = await boundedBrixel(['walkthrough-gen', '--project', dir]);
      const label = `${rel} as ${what}`;
      assert.equal(r.signal, null, `${label}: ended by ${r.signal}`);
      assert.equal(r.stdout, '', label);
      assert.equal(r.stderr, `ERROR: could not read ${dir}/${rel}: not a regular file\n${hint}Error: ${error}\n`, label);
      assert.equal(r.status, 1, label);
      assert.equal(fs.readFileSync(path.join(dir, 'walkthrough.json'), 'utf8'), 'hand-written', label);
    }
  }
});
