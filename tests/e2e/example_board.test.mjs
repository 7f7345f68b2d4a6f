// Builds the example board with its own bun and tsci in a throwaway copy,
// through the build step of `make demo`, and checks the four outputs the
// program reads; also checks that the committed build fixture still matches
// the example's sources.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { EXAMPLE, ROOT, isolatedEnv, run, stopAll, tempDir } from '../helpers/run.mjs';

const DESIGNATORS = ['C1', 'D1', 'J1', 'R1', 'U1'];
const SOURCES = ['package.json', 'tscircuit.config.json', 'lib/index.tsx'];
const FIXTURE = path.join(ROOT, 'tests', 'fixtures', 'soic-blinker');

const cleanup = [];
after(async () => {
  await stopAll();
  for (const dir of cleanup) fs.rmSync(dir, { recursive: true, force: true });
});

function requireTool(rel) {
  const p = path.join(EXAMPLE, rel);
  assert.ok(fs.existsSync(p), `${p} is missing; run scripts/setup first`);
  return p;
}

// Reads a binary glTF: header fields and the JSON chunk.
function readGlb(file) {
  const b = fs.readFileSync(file);
  assert.ok(b.length >= 20, 'GLB shorter than its header');
  assert.equal(b.toString('latin1', 0, 4), 'glTF');
  assert.equal(b.readUInt32LE(4), 2, 'glTF version');
  assert.equal(b.readUInt32LE(8), b.length, 'GLB length field');
  const jsonLength = b.readUInt32LE(12);
  assert.equal(b.toString('latin1', 16, 20), 'JSON', 'first chunk is JSON');
  return JSON.parse(b.toString('utf8', 20, 20 + jsonLength));
}

function sourceComponents(circuit) {
  return circuit.filter((e) => e && e.type === 'source_component');
}

function assertSvg(file) {
  const text = fs.readFileSync(file, 'utf8').trim();
  assert.match(text, /^<svg[\s>]/, `${file} starts with an svg element`);
  assert.match(text, /<\/svg>$/, `${file} ends with the svg element`);
}

test('`make example` builds a clean copy of the example board with its own bun and tsci, once', { timeout: 300000 }, async () => {
  requireTool('node_modules/.bin/bun');
  requireTool('node_modules/.bin/tsci');

  const work = tempDir('brixel-board-');
  cleanup.push(work);
  for (const rel of SOURCES) {
    fs.mkdirSync(path.dirname(path.join(work, rel)), { recursive: true });
    fs.copyFileSync(path.join(EXAMPLE, rel), path.join(work, rel));
  }
  fs.symlinkSync(path.join(EXAMPLE, 'node_modules'), path.join(work, 'node_modules'));
  const env = isolatedEnv();
  cleanup.push(env.HOME, env.TMPDIR);

  // The build step of `make demo`, on the copy.
  const make = (...args) => run('make', ['--no-print-directory', ...args, `EXAMPLE=${work}`], { cwd: ROOT, env, timeoutMs: 240000 });
  const r = await make('example');
  assert.equal(r.status, 0, `make example failed:\n${r.stdout}\n${r.stderr}`);
  assert.ok(r.stdout.includes(`cd ${work} && node_modules/.bin/bun node_modules/.bin/tsci build lib/index.tsx --svgs --glbs --disable-parts-engine\n`), r.stdout);

  const out = path.join(work, 'dist', 'lib', 'index');
  for (const name of ['circuit.json', '3d.glb', 'pcb.svg', 'schematic.svg']) {
    assert.ok(fs.statSync(path.join(out, name)).size > 0, `${name} written`);
  }
  // Built once: nothing to do while dist/ is newer than lib/, a build again
  // once a source under lib/ is newer (asked with -n, so nothing runs).
  const again = await make('example');
  assert.equal(again.status, 0, again.stderr);
  assert.ok(!again.stdout.includes('tsci build'), again.stdout);
  const later = new Date(Date.now() + 5000);
  fs.utimesSync(path.join(work, 'lib', 'index.tsx'), later, later);
  const stale = await make('-n', 'example');
  assert.ok(stale.stdout.includes('tsci build lib/index.tsx'), stale.stdout);

  const circuit = JSON.parse(fs.readFileSync(path.join(out, 'circuit.json'), 'utf8'));
  assert.ok(Array.isArray(circuit), 'circuit.json holds an array');
  const names = sourceComponents(circuit).map((e) => e.name).sort();
  assert.deepEqual(names, DESIGNATORS);
  assert.ok(circuit.some((e) => e.type === 'pcb_board'), 'a pcb_board element');
  assert.ok(circuit.some((e) => e.type === 'pcb_trace'), 'the board is routed');
  const errors = circuit.filter((e) => typeof e.type === 'string' && e.type.endsWith('_error'));
  assert.deepEqual(errors, [], 'no build errors');
  const nets = circuit.filter((e) => e.type === 'source_net').map((e) => e.name).sort();
  assert.deepEqual(nets, ['GND', 'VCC']);

  // The page matches meshes to components; tsci names each component's node.
  const gltf = readGlb(path.join(out, '3d.glb'));
  const nodeNames = gltf.nodes.map((n) => n.name);
  for (const d of DESIGNATORS) assert.ok(nodeNames.includes(d), `GLB node ${d} in ${nodeNames}`);

  assertSvg(path.join(out, 'pcb.svg'));
  assertSvg(path.join(out, 'schematic.svg'));

  // The committed fixture is one build of these same sources.
  for (const rel of SOURCES) {
    assert.equal(fs.readFileSync(path.join(FIXTURE, rel), 'utf8'), fs.readFileSync(path.join(EXAMPLE, rel), 'utf8'),
      `tests/fixtures/soic-blinker/${rel} matches the example`);
  }
  const fixture = JSON.parse(fs.readFileSync(path.join(FIXTURE, 'dist/lib/index/circuit.json'), 'utf8'));
  const summary = (c) => sourceComponents(c).map((e) => `${e.name}:${e.ftype}`).sort();
  assert.deepEqual(summary(fixture), summary(circuit));
});

test('the committed fixtures hold readable outputs', () => {
  const cases = [
    { dir: 'soic-blinker', names: DESIGNATORS },
    { dir: 'twin-resistors', names: ['C1', 'C2', 'J1', 'R1', 'R2', 'R3'] },
  ];
  for (const { dir, names } of cases) {
    const out = path.join(ROOT, 'tests', 'fixtures', dir, 'dist', 'lib', 'index');
    const circuit = JSON.parse(fs.readFileSync(path.join(out, 'circuit.json'), 'utf8'));
    assert.deepEqual(sourceComponents(circuit).map((e) => e.name).sort(), names, dir);
    const gltf = readGlb(path.join(out, '3d.glb'));
    assert.deepEqual(gltf.nodes.filter((n) => n.mesh !== undefined).map((n) => n.name).sort(), ['Box0', ...names].sort(), dir);
    assertSvg(path.join(out, 'pcb.svg'));
    assertSvg(path.join(out, 'schematic.svg'));
    for (const png of ['pcb.png', '3d.png']) {
      const head = fs.readFileSync(path.join(out, png)).subarray(0, 8);
      assert.deepEqual([...head], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], `${dir}/${png} is a PNG`);
    }
  }
  // The second board draws its passives as instances of one mesh per footprint.
  const twin = readGlb(path.join(ROOT, 'tests/fixtures/twin-resistors/dist/lib/index/3d.glb'));
  const meshOf = Object.fromEntries(twin.nodes.map((n) => [n.name, n.mesh]));
  assert.equal(meshOf.R1, meshOf.R2);
  assert.equal(meshOf.R1, meshOf.R3);
  assert.equal(meshOf.C1, meshOf.C2);
  assert.notEqual(meshOf.R1, meshOf.C1);
});
