// Helpers for the tests of `brixel start` and its clients: a private
// loopback-only network namespace (so no test server is seen from outside),
// throwaway projects (a copy of the example board on its real toolchain, or
// one whose tsci is a stand-in), and the stand-ins of the maker's tools.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after } from 'node:test';
import { fileURLToPath } from 'node:url';
import { EXAMPLE, ROOT, brixel, brixelProcess, freePort, isolatedEnv, sleep, stopAll, tempDir } from './run.mjs';

export const STAND_INS = path.join(ROOT, 'tests', 'stand-ins');
export const WEB_VIEW_PANE = 'velk/a1b2c3d4-0031-4000-a000-000000000031';

// A second address of this machine inside the namespace below, where a
// server that listens on every interface answers and a loopback-only one
// does not; null outside it.
export const OTHER_ADDRESS = process.env.BRIXEL_TEST_NETNS ? '10.231.0.1' : null;
// An address from a documentation range on loopback there too: a stand-in
// for a public host, which nothing outside the namespace can reach.
export const PUBLIC_ADDRESS = process.env.BRIXEL_TEST_NETNS ? '203.0.113.7' : null;

// Re-runs the calling test file inside a new network namespace that has
// only loopback (with OTHER_ADDRESS on it), and ends this process with its
// status. Without the rights to make one (not root), the file runs where it is.
export function enterLoopbackNetns(importMetaUrl) {
  if (process.env.BRIXEL_TEST_NETNS) return;
  const file = fileURLToPath(importMetaUrl);
  const probe = spawnSync('unshare', ['-n', 'true']);
  if (probe.status !== 0) return;
  const r = spawnSync('unshare', ['-n', 'sh', '-c', 'ip link set lo up && ip addr add 10.231.0.1/32 dev lo && ip addr add 203.0.113.7/32 dev lo && exec "$@"', 'sh',
    process.execPath, ...process.execArgv, file, ...process.argv.slice(2)], {
    stdio: 'inherit',
    env: { ...process.env, BRIXEL_TEST_NETNS: '1' },
  });
  process.exit(r.status ?? 1);
}

const SOURCES = ['package.json', 'tscircuit.config.json', 'lib/index.tsx'];

function copySources(from, to) {
  for (const rel of SOURCES) {
    fs.mkdirSync(path.dirname(path.join(to, rel)), { recursive: true });
    fs.copyFileSync(path.join(from, rel), path.join(to, rel));
  }
}

// An environment for start: own HOME and TMPDIR, the stand-ins first on
// PATH, and log files for what the stand-ins were asked.
export function startEnv(extra = {}) {
  const env = isolatedEnv();
  const logs = tempDir('brixel-logs-');
  return {
    ...env,
    PATH: `${STAND_INS}:${env.PATH}`,
    VELK_CLI_LOG: path.join(logs, 'velk-cli.jsonl'),
    VELK_QUOTE_LOG: path.join(logs, 'quote.jsonl'),
    STANDIN_TSCI_LOG: path.join(logs, 'tsci.jsonl'),
    // The version hint asks this registry; nothing answers on port 9.
    npm_config_registry: 'http://127.0.0.1:9',
    STANDIN_NODE: process.execPath,
    ...extra,
  };
}

// bun under the environment's HOME, where start looks first.
export function linkBun(env, target) {
  const dir = path.join(env.HOME, '.bun', 'bin');
  fs.mkdirSync(dir, { recursive: true });
  fs.rmSync(path.join(dir, 'bun'), { force: true });
  fs.symlinkSync(target, path.join(dir, 'bun'));
}

// A copy of the example board's sources on its real node_modules.
export function exampleProject(env, name = 'soic-blinker') {
  const dir = path.join(tempDir('brixel-start-'), name);
  fs.mkdirSync(dir);
  copySources(EXAMPLE, dir);
  fs.symlinkSync(path.join(EXAMPLE, 'node_modules'), path.join(dir, 'node_modules'));
  if (env) linkBun(env, path.join(EXAMPLE, 'node_modules', '.bin', 'bun'));
  return dir;
}

// The example's own bun and tsci, which scripts/setup installs.
export function requireExampleToolchain() {
  for (const rel of ['node_modules/.bin/bun', 'node_modules/.bin/tsci']) {
    assert.ok(fs.existsSync(path.join(EXAMPLE, rel)), `${rel} of the example is missing; run scripts/setup`);
  }
}

// The example board's build, copied into a project made by exampleProject.
export function copyExampleBuild(dir) {
  fs.cpSync(path.join(ROOT, 'tests/fixtures/soic-blinker/dist'), path.join(dir, 'dist'), { recursive: true });
}

// `brixel start` on `dir` (no browser, no quote) with a port of its own
// (pushed onto `usedPorts`) and another for tsci dev, never the same one.
export async function spawnStart(dir, env, usedPorts) {
  const port = await freePort();
  let tsci = await freePort();
  while (tsci === port) tsci = await freePort();
  usedPorts.push(port);
  const child = brixelProcess(['start', dir, '--port', String(port), '--tsci-port', String(tsci), '--no-open', '--no-auto-quote'], { env });
  return { child, port, tsci };
}

// `brixel start` on a copy of the example board (its built dist included)
// and its real tsci, its port pushed onto `usedPorts`; resolves once the
// preview is healthy, with the project, the port, the process and the page's address.
export async function startRealExample(env, usedPorts) {
  requireExampleToolchain();
  const dir = exampleProject(env);
  copyExampleBuild(dir);
  const { child: start, port } = await spawnStart(dir, env, usedPorts);
  await start.waitFor(/brixel listening on http:\/\/127\.0\.0\.1:\d+\n/, 90000);
  await waitFor(async () => (await brixel(['health', '--port', String(port)])).status === 0, 60000, 'a healthy preview');
  return { dir, port, start, url: /^OK: open (\S+)$/m.exec(start.stdoutText)[1] };
}

// A project whose tsci is the stand-in, run by node posing as bun.
export function standInProject(env, name = 'stand-in-board') {
  const dir = path.join(tempDir('brixel-start-'), name);
  fs.mkdirSync(path.join(dir, 'lib'), { recursive: true });
  fs.mkdirSync(path.join(dir, 'node_modules', '.bin'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'package.json'), JSON.stringify({ name }));
  fs.writeFileSync(path.join(dir, 'tscircuit.config.json'), '{"mainEntrypoint":"lib/index.tsx"}');
  fs.writeFileSync(path.join(dir, 'lib', 'index.tsx'), 'export default () => <board width="10mm" height="10mm" />\n');
  fs.symlinkSync(path.join(STAND_INS, 'tsci'), path.join(dir, 'node_modules', '.bin', 'tsci'));
  if (env) linkBun(env, path.join(STAND_INS, 'node-as-bun'));
  return dir;
}

export function readJsonLines(file) {
  if (!fs.existsSync(file)) return [];
  return fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
}

export function pidLockPath(port) {
  return `/tmp/brixel-${port}.pid`;
}

// After the calling file: stops what it started and removes the lock files
// of the ports pushed onto the returned list.
export function cleanUpAfterFile() {
  const ports = [];
  after(async () => {
    await stopAll();
    for (const port of ports) fs.rmSync(pidLockPath(port), { force: true });
  });
  return ports;
}

// Whether a process exists (zombies count as gone).
export function alive(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !/^\d+ \(.*\) Z/.test(stat);
  } catch {
    return false;
  }
}

// The processes whose command line mentions `needle`, as [pid, args].
export function processesMentioning(needle) {
  const out = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let cmd;
    try { cmd = fs.readFileSync(`/proc/${entry}/cmdline`); } catch { continue; }
    const args = cmd.toString('utf8').split('\0').filter(Boolean);
    if (args.some((a) => a.includes(needle)) && alive(Number(entry))) out.push([Number(entry), args]);
  }
  return out;
}

// Polls `check` (may be async) every 200 ms until it holds; fails naming
// `what` after `ms`.
export async function waitFor(check, ms, what) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await check()) return;
    await sleep(200);
  }
  assert.fail(`timed out: ${what}`);
}
