// `brixel upgrade`: bun's updater run in the project, against a recording
// bun stand-in and once against the example board's real bun on a copy.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { EXAMPLE, ROOT, brixel, isolatedEnv, run, stopAll, tempDir } from '../helpers/run.mjs';
import { linkBun, readJsonLines } from '../helpers/start.mjs';

const cleanup = [];
after(async () => {
  await stopAll();
  for (const dir of cleanup) fs.rmSync(dir, { recursive: true, force: true });
});

const RECORDING_BUN = path.join(ROOT, 'tests', 'stand-ins', 'recording-bun');

function recordingEnv(extra = {}) {
  const env = isolatedEnv(extra);
  env.STANDIN_BUN_LOG = path.join(env.TMPDIR, 'bun.jsonl');
  linkBun(env, RECORDING_BUN);
  return env;
}

function project(files = { 'package.json': '{"name":"p"}' }) {
  const dir = tempDir('brixel-upgrade-');
  for (const [rel, text] of Object.entries(files)) fs.writeFileSync(path.join(dir, rel), text);
  return fs.realpathSync(dir);
}

test('runs bun update --latest with the packages in order, in the canonical folder', async () => {
  const env = recordingEnv();
  const dir = project();
  const r = await brixel(['upgrade', path.join(dir, '.', '..', path.basename(dir)), '--packages', 'B', 'A'], { env });
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout,
    `OK: running: bun update --latest in ${dir}\n` +
    'bun stand-in: update --latest B A\n' +
    'OK: tscircuit packages updated — restart `brixel start` for changes to take effect\n');
  assert.equal(r.stderr, 'bun stand-in stderr\n');
  assert.deepEqual(readJsonLines(env.STANDIN_BUN_LOG), [{ args: ['update', '--latest', 'B', 'A'], cwd: dir }]);
});

test('the default project is the current folder and no packages are named', async () => {
  const env = recordingEnv();
  const dir = project();
  const r = await brixel(['upgrade'], { env, cwd: dir });
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(readJsonLines(env.STANDIN_BUN_LOG), [{ args: ['update', '--latest'], cwd: dir }]);
});

test('a failing update, a folder without package.json and a missing folder fail', async () => {
  const failing = await brixel(['upgrade', project()], { env: recordingEnv({ STANDIN_BUN_EXIT: '3' }) });
  assert.equal(failing.status, 1);
  assert.match(failing.stdout, /^OK: running: bun update --latest in /);
  assert.equal(failing.stderr, 'bun stand-in stderr\nERROR: bun update failed\nError: bun update exited non-zero\n');

  const env = recordingEnv();
  const bare = project({});
  const r = await brixel(['upgrade', bare], { env });
  assert.equal(r.status, 1);
  assert.equal(r.stdout, '');
  assert.equal(r.stderr, `ERROR: ${bare} has no package.json\nHint: point upgrade at a tscircuit project root\nError: missing package.json\n`);

  const missing = await brixel(['upgrade', '/nonexistent/brixel-board'], { env });
  assert.equal(missing.status, 1);
  assert.equal(missing.stderr, 'Error: project dir /nonexistent/brixel-board does not exist: No such file or directory (os error 2)\n');
  assert.deepEqual(readJsonLines(env.STANDIN_BUN_LOG), []);
});

test('without any bun it says so before running anything', async () => {
  const env = isolatedEnv({ PATH: tempDir('brixel-empty-path-') });
  const r = await brixel(['upgrade', project()], { env });
  assert.equal(r.status, 1);
  assert.equal(r.stdout, '');
  assert.equal(r.stderr, 'ERROR: bun not found — install bun (~/.bun/bin/bun) or put it on PATH\nError: bun not found\n');
});

// The example board's own bun, on a copy: --latest must never touch the
// board itself (it moves typescript to a major tsci does not run on).
test('the real bun updates a copy of the example board', { timeout: 600000 }, async () => {
  const bun = path.join(EXAMPLE, 'node_modules', '.bin', 'bun');
  assert.ok(fs.existsSync(bun), `${bun} is missing; run scripts/setup first`);
  const work = tempDir('brixel-upgrade-real-');
  cleanup.push(work);
  const board = path.join(work, 'soic-blinker');
  fs.mkdirSync(board);
  for (const rel of ['package.json', 'package-lock.json', 'tscircuit.config.json']) {
    fs.copyFileSync(path.join(EXAMPLE, rel), path.join(board, rel));
  }
  fs.cpSync(path.join(EXAMPLE, 'lib'), path.join(board, 'lib'), { recursive: true });
  // A real copy even where the example's node_modules is a link: the update
  // must never reach the example's own packages.
  const cp = await run('cp', ['-r', fs.realpathSync(path.join(EXAMPLE, 'node_modules')), path.join(board, 'node_modules')]);
  assert.equal(cp.status, 0, cp.stderr);
  const exampleManifest = fs.readFileSync(path.join(EXAMPLE, 'package.json'));

  const env = isolatedEnv();
  cleanup.push(env.HOME, env.TMPDIR);
  linkBun(env, fs.realpathSync(bun));
  const r = await brixel(['upgrade', board, '--packages', 'typescript'], { env, timeoutMs: 540000 });
  assert.equal(r.status, 0, r.stdout + r.stderr);
  assert.ok(r.stdout.startsWith(`OK: running: bun update --latest in ${fs.realpathSync(board)}\n`), r.stdout);
  assert.ok(r.stdout.endsWith('OK: tscircuit packages updated — restart `brixel start` for changes to take effect\n'), r.stdout);
  assert.ok(fs.existsSync(path.join(board, 'bun.lock')), 'bun wrote its lock file in the copy');
  assert.ok(fs.readFileSync(path.join(EXAMPLE, 'package.json')).equals(exampleManifest), 'the example board is untouched');
  assert.ok(!fs.existsSync(path.join(EXAMPLE, 'bun.lock')));
});
