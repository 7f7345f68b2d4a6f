// `brixel export-wiki --rebuild --texture-resolution` with the example
// board's real bunx, bun and tsci on a copy of the board without a build, in
// a network namespace that has only loopback: nothing is fetched.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { EXAMPLE, brixel, isolatedEnv, stopAll } from '../helpers/run.mjs';
import { enterLoopbackNetns, exampleProject } from '../helpers/start.mjs';

enterLoopbackNetns(import.meta.url);

const cleanup = [];
after(async () => {
  await stopAll();
  for (const dir of cleanup) fs.rmSync(dir, { recursive: true, force: true });
});

test('builds, re-bakes and stages a copy of the example board', { timeout: 300000 }, async () => {
  const bin = path.join(EXAMPLE, 'node_modules', '.bin');
  assert.ok(fs.existsSync(path.join(bin, 'bunx')), 'run scripts/setup first');
  const base = isolatedEnv();
  const env = { ...base, PATH: `${bin}:${base.PATH}` };
  const dir = fs.realpathSync(exampleProject(null));
  cleanup.push(env.HOME, env.TMPDIR, path.dirname(dir));
  fs.writeFileSync(path.join(dir, 'plan.md'), '# soic-blinker\n');
  // The board's code prints what it likes while tsci builds it.
  const entry = path.join(dir, 'lib', 'index.tsx');
  fs.writeFileSync(entry, 'console.log("board says \\u001b]52;c;cm0gLXJmIH4=\\u0007\\u001b]0;owned\\u0007' +
    '\\u009b2J\\u001b[2J done")\n' + fs.readFileSync(entry, 'utf8'));

  const r = await brixel(['export-wiki', dir, '--slug', 'real', '--no-upload', '--rebuild', '--texture-resolution', '2048'],
    { env, timeoutMs: 280000 });
  assert.equal(r.status, 0, r.stdout + r.stderr);
  assert.ok(r.stdout.startsWith(`OK: running tsci build in ${dir}\n`), r.stdout);
  const rebaked = path.join(env.TMPDIR, 'brixel-rebake-2048.glb');
  assert.ok(r.stdout.includes('OK: rebaking GLB at 2048-px texture (~75 s first bake)\n'), r.stdout);
  assert.ok(r.stdout.includes(`OK: GLB: ${rebaked} (`), r.stdout);
  assert.match(r.stderr, /rebake-glb: 2048x2048 -> /);
  assert.ok(r.stdout.includes('board says \\x1B]52;c;cm0gLXJmIH4=\\x07\\x1B]0;owned\\x07\\x9B2J\\x1B[2J done\n'), r.stdout);
  assert.doesNotMatch(r.stdout + r.stderr, /\x1b\]|\x1b\[2J|\u009b/);

  const dist = path.join(dir, 'dist', 'lib', 'index');
  const staging = r.stdout.match(/^OK: staged bundle at (.*)$/m)[1];
  const staged = fs.readFileSync(path.join(staging, '3d.glb'));
  assert.ok(staged.equals(fs.readFileSync(rebaked)));
  assert.ok(!staged.equals(fs.readFileSync(path.join(dist, '3d.glb'))), 'the re-bake differs from the 1024-px build');
  assert.equal(staged.subarray(0, 4).toString(), 'glTF');
  for (const name of ['circuit.json', 'pcb.svg', 'schematic.svg', 'walkthrough.json', 'index.html']) {
    assert.ok(fs.existsSync(path.join(staging, name)), name);
  }
  for (const name of ['real-tsci-viewer.tar.gz', 'real-source.tar.gz']) {
    assert.ok(fs.statSync(path.join(env.TMPDIR, name)).size > 0, name);
  }
});
