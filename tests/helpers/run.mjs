// Shared helpers for the end-to-end tests: the built binary, free loopback
// ports, throwaway HOME/TMPDIR folders, processes stopped by PID, and the
// servers' access tokens. Every test file gets an XDG_RUNTIME_DIR of its own
// (inherited by whatever it starts), so the token files of the servers it
// runs never land in the user's real folder.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const BRIXEL = process.env.BRIXEL_BIN || path.join(ROOT, 'build', 'brixel');
export const EXAMPLE = path.join(ROOT, 'examples', 'soic-blinker');
// The program's version, from where the build takes it: CMakeLists.txt's project().
export const VERSION = fs.readFileSync(path.join(ROOT, 'CMakeLists.txt'), 'utf8').match(/^project\(brixel VERSION (\S+)/m)[1];

const started = new Set();

process.env.XDG_RUNTIME_DIR = fs.mkdtempSync(path.join(os.tmpdir(), 'brixel-runtime-'));

// Where a server on the port keeps its access token, for an environment.
export function tokenFile(port, env = process.env) {
  const runtime = env.XDG_RUNTIME_DIR;
  const folder = runtime && runtime.startsWith('/') ? path.join(runtime, 'brixel') : path.join(env.HOME, '.cache/brixel/run');
  return path.join(folder, `brixel-${port}.token`);
}

// Writes a token file for a stand-in server on the port, so the clients
// take it for a brixel of this user; answers the token.
export function writeToken(port, token = 'f00d'.repeat(8), env = process.env) {
  const file = tokenFile(port, env);
  fs.mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
  fs.writeFileSync(file, token, { mode: 0o600 });
  return token;
}

// The access token of the server on the port; undefined without a token file.
export function readToken(port, env = process.env) {
  try {
    return fs.readFileSync(tokenFile(port, env), 'utf8');
  } catch {
    return undefined;
  }
}

// A port that was free a moment ago on 127.0.0.1. Under the e2e runner,
// BRIXEL_TEST_PORTS ("first-last", below the kernel's ephemeral range) is
// this file's own block: files running side by side never pick the same
// port, and no client connection's local port lands on one picked here.
export function freePort() {
  const block = /^(\d+)-(\d+)$/.exec(process.env.BRIXEL_TEST_PORTS || '');
  return block ? freePortInBlock(Number(block[1]), Number(block[2])) : listenFree(0);
}

// From a random place in the block, so that two runs on one machine do not
// walk the same ports in step.
let nextInBlock = -1;
async function freePortInBlock(first, last) {
  const size = last - first + 1;
  if (nextInBlock < 0) nextInBlock = Math.floor(Math.random() * size);
  for (let tries = 0; tries < size; tries++) {
    const port = first + (nextInBlock++ % size);
    if (await listenFree(port).catch(() => null)) return port;
  }
  throw new Error(`no free port in ${first}-${last}`);
}

// Listens on the port (0: any) and lets it go; resolves with the port.
function listenFree(port) {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.on('error', reject);
    srv.listen(port, '127.0.0.1', () => {
      const { port: got } = srv.address();
      srv.close(() => resolve(got));
    });
  });
}

export function tempDir(prefix = 'brixel-test-') {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// An environment with its own HOME and TMPDIR; PATH and the rest are kept.
export function isolatedEnv(extra = {}) {
  const home = tempDir('brixel-home-');
  const tmp = tempDir('brixel-tmp-');
  return { ...process.env, HOME: home, TMPDIR: tmp, ...extra };
}

// Runs a process to completion and collects its output as Buffers and text.
export function run(cmd, args, { env, cwd, input, timeoutMs = 60000 } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(cmd, args, { env: env || process.env, cwd, stdio: ['pipe', 'pipe', 'pipe'] });
    started.add(child);
    const out = [];
    const err = [];
    child.stdout.on('data', (d) => out.push(d));
    child.stderr.on('data', (d) => err.push(d));
    const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
    child.on('error', (e) => { clearTimeout(timer); started.delete(child); reject(e); });
    child.on('close', (status, signal) => {
      clearTimeout(timer);
      started.delete(child);
      const stdoutBuf = Buffer.concat(out);
      const stderrBuf = Buffer.concat(err);
      resolve({ status, signal, stdout: stdoutBuf.toString('utf8'), stderr: stderrBuf.toString('utf8'), stdoutBuf, stderrBuf });
    });
    if (input !== undefined) child.stdin.end(input);
    else child.stdin.end();
  });
}

export function brixel(args, opts = {}) {
  return run(BRIXEL, args, opts);
}

// Starts a long-running process; its output is gathered in `.output` and
// `waitFor(re)` resolves once the combined output matches.
export function startProcess(cmd, args, { env, cwd, detached = false } = {}) {
  const child = spawn(cmd, args, { env: env || process.env, cwd, stdio: ['ignore', 'pipe', 'pipe'], detached });
  started.add(child);
  child.group = detached;
  child.output = '';
  child.stdoutText = '';
  child.stderrText = '';
  const waiters = [];
  const feed = () => {
    for (let i = waiters.length - 1; i >= 0; i--) {
      if (waiters[i].re.test(child.output)) {
        waiters[i].resolve(child.output);
        waiters.splice(i, 1);
      }
    }
  };
  child.stdout.on('data', (d) => { child.output += d; child.stdoutText += d; feed(); });
  child.stderr.on('data', (d) => { child.output += d; child.stderrText += d; feed(); });
  child.exited = new Promise((resolve) => child.on('exit', (code, signal) => {
    started.delete(child);
    resolve({ code, signal });
  }));
  child.waitFor = (re, timeoutMs = 60000) => new Promise((resolve, reject) => {
    if (re.test(child.output)) return resolve(child.output);
    const timer = setTimeout(() => reject(new Error(`timed out waiting for ${re}; output so far:\n${child.output}`)), timeoutMs);
    waiters.push({ re, resolve: (v) => { clearTimeout(timer); resolve(v); } });
  });
  return child;
}

export function brixelProcess(args, opts = {}) {
  return startProcess(BRIXEL, args, opts);
}

// Stops a started process by PID (its process group when detached).
export async function stopProcess(child, signal = 'SIGTERM', graceMs = 3000) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const target = child.group ? -child.pid : child.pid;
  try { process.kill(target, signal); } catch { return; }
  const timer = setTimeout(() => { try { process.kill(target, 'SIGKILL'); } catch {} }, graceMs);
  await child.exited;
  clearTimeout(timer);
}

// Kills whatever the tests started and did not stop themselves.
export async function stopAll() {
  await Promise.all([...started].map((c) => stopProcess(c, 'SIGKILL', 500)));
}

process.on('exit', () => {
  for (const c of started) {
    try { process.kill(c.pid, 'SIGKILL'); } catch {}
  }
});

export function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}
