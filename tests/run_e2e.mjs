#!/usr/bin/env node
// Runs the end-to-end files: a pool of workers side by side, then, one at a
// time, the files that need the machine to themselves. Each file runs in a
// `node --test` of its own, with its own HOME, TMPDIR, XDG_RUNTIME_DIR and
// block of ports, and reaches its worker's Chromium through a Playwright
// browser server. A failing file's output is printed whole; the exit status
// is 1 when any file failed.
//
//   node tests/run_e2e.mjs [file or folder ...]    (default: tests/e2e)
//
// BRIXEL_E2E_JOBS sets the pool's size (default: half the usable cores, at
// least 1). Logs of every file land in build/e2e-logs/, and how long each
// took in build/e2e-times.json, which orders the next run longest first.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { ENDPOINT_VAR, launchBrowserServer } from './helpers/chromium.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const E2E = path.join(ROOT, 'tests', 'e2e');

// Files that need the machine to themselves, and why. Every other file runs
// in the pool, those that bound their own processes too (prlimit's address
// space, a peak resident size): such a bound holds whatever runs beside it.
const SERIAL = {
  'ticket_flood.test.mjs': 'a second local user\'s flood of ticket exchanges, with the owner\'s answers timed against it',
  'server_frame.test.mjs': 'a second local user; connection and ticket floods, full connection tables, memory bounds',
  'start_tsci_down.test.mjs': 'a second local user holds a port',
  'start_clients.test.mjs': 'the default port 8850: its token file and clients run without --port',
  'served_tts.test.mjs': 'holds the speech service\'s fixed port 8795 for the whole file',
  'export_wiki_viewer.test.mjs': 'times the page\'s autoplay delay (between 1.95 and 3.5 s)',
};

const FILE_TIMEOUT_MS = Number(process.env.BRIXEL_E2E_FILE_TIMEOUT_S || 2400) * 1000;
const LOGS = path.join(ROOT, 'build', 'e2e-logs');
const TIMES = path.join(ROOT, 'build', 'e2e-times.json');

// ---- A browser server, as a process of its own per worker ------------------

// In this mode the process starts Chromium behind a Playwright server,
// prints the endpoint and runs until it is stopped or its parent goes.
async function serveBrowser() {
  const server = await launchBrowserServer();
  const stop = async () => {
    await server.close().catch(() => {});
    process.exit(0);
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  process.stdin.on('end', stop);
  process.stdin.resume();
  server.process().on('exit', () => process.exit(1));
  console.log(server.wsEndpoint());
}

class Browser {
  // Resolves with the endpoint of a running browser server, starting a new
  // one when there is none or the last one ended.
  async endpoint() {
    if (this.child && this.child.exitCode === null && this.child.signalCode === null) return this.ws;
    this.child = spawn(process.execPath, [fileURLToPath(import.meta.url), '--browser-server'],
      { stdio: ['pipe', 'pipe', 'inherit'] });
    this.ws = await new Promise((resolve) => {
      let out = '';
      this.child.stdout.on('data', (d) => {
        out += d;
        const line = /^(ws:\S+)\n/m.exec(out);
        if (line) resolve(line[1]);
      });
      this.child.on('exit', () => resolve(undefined));
    });
    if (!this.ws) console.log('# e2e: no shared browser; the files launch their own');
    return this.ws;
  }

  async stop() {
    const child = this.child;
    if (!child || child.exitCode !== null || child.signalCode !== null) return;
    const gone = new Promise((r) => child.on('exit', r));
    child.kill('SIGTERM');
    const timer = setTimeout(() => child.kill('SIGKILL'), 10000);
    await gone;
    clearTimeout(timer);
  }
}

// ---- Files, lanes and ports ------------------------------------------------

function testFiles(args) {
  const found = [];
  for (const arg of args.length ? args : [E2E]) {
    const abs = path.resolve(arg);
    if (fs.statSync(abs).isDirectory()) {
      for (const name of fs.readdirSync(abs).sort()) if (name.endsWith('.test.mjs')) found.push(path.join(abs, name));
    } else {
      found.push(abs);
    }
  }
  return found;
}

function readTimes() {
  try {
    return JSON.parse(fs.readFileSync(TIMES, 'utf8'));
  } catch {
    return {};
  }
}

// How long a file should take: its last time, else a guess from its size
// (a file that drives the page costs far more a line).
function expectedMs(file, times) {
  const name = path.basename(file);
  if (times[name]) return times[name];
  const text = fs.readFileSync(file, 'utf8');
  return text.length * (/helpers\/(browser|page_checks)\.mjs/.test(text) ? 40 : 10);
}

// The ports below the kernel's ephemeral range, split into one block per
// file; none when the range leaves too little room.
function portBlocks(count) {
  let low = 32768;
  try {
    low = Number(fs.readFileSync('/proc/sys/net/ipv4/ip_local_port_range', 'utf8').trim().split(/\s+/)[0]);
  } catch {}
  const first = 12000;
  const size = Math.min(500, Math.floor((low - first) / Math.max(count, 1)));
  if (size < 50) return [];
  return Array.from({ length: count }, (_, i) => `${first + i * size}-${first + (i + 1) * size - 1}`);
}

function usableCores() {
  return typeof os.availableParallelism === 'function' ? os.availableParallelism() : os.cpus().length;
}

function poolSize() {
  const asked = Number(process.env.BRIXEL_E2E_JOBS);
  if (Number.isInteger(asked) && asked > 0) return asked;
  return Math.max(1, Math.floor(usableCores() / 2));
}

// ---- Running one file ------------------------------------------------------

const running = new Set();

function privateDir(dir) {
  fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  return dir;
}

// Runs the file in a process group of its own; resolves with its status,
// output (stdout and stderr as they came) and the node test counts.
function runFile(file, { scratch, ports, endpoint, bunCache }) {
  const env = {
    // bun keeps what it transpiled under HOME, which each test makes anew:
    // one cache for the run spares every tsci dev a cold start of seconds.
    BUN_RUNTIME_TRANSPILER_CACHE_PATH: bunCache,
    ...process.env,
    HOME: privateDir(path.join(scratch, 'home')),
    TMPDIR: privateDir(path.join(scratch, 'tmp')),
    XDG_RUNTIME_DIR: privateDir(path.join(scratch, 'run')),
  };
  delete env[ENDPOINT_VAR];
  delete env.BRIXEL_TEST_PORTS;
  if (endpoint) env[ENDPOINT_VAR] = endpoint;
  if (ports) env.BRIXEL_TEST_PORTS = ports;
  const began = Date.now();
  const child = spawn(process.execPath, ['--test', '--test-reporter=spec', file],
    { cwd: ROOT, env, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
  running.add(child);
  const chunks = [];
  child.stdout.on('data', (d) => chunks.push(d));
  child.stderr.on('data', (d) => chunks.push(d));
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    killGroup(child);
  }, FILE_TIMEOUT_MS);
  return new Promise((resolve) => {
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      running.delete(child);
      let output = Buffer.concat(chunks).toString('utf8');
      if (timedOut) output += `\n# e2e: stopped after ${FILE_TIMEOUT_MS / 1000} s\n`;
      const count = (what) => Number((new RegExp(`^\\S* ?${what} (\\d+)$`, 'm').exec(output) || [])[1] || 0);
      resolve({
        ok: code === 0 && !timedOut,
        status: signal || code,
        ms: Date.now() - began,
        output,
        tests: count('tests'), pass: count('pass'), fail: count('fail'), skipped: count('skipped'),
      });
    });
  });
}

// Ends the file's process group: TERM, then KILL after a grace.
function killGroup(child) {
  try { process.kill(-child.pid, 'SIGTERM'); } catch {}
  setTimeout(() => { try { process.kill(-child.pid, 'SIGKILL'); } catch {} }, 5000).unref();
}

// ---- The run ---------------------------------------------------------------

function clock(ms) {
  const s = Math.round(ms / 1000);
  return `${Math.floor(s / 60)}m${String(s % 60).padStart(2, '0')}s`;
}

async function main(args) {
  const began = Date.now();
  const files = testFiles(args);
  const times = readTimes();
  const byName = new Map(files.map((f) => [path.basename(f), f]));
  for (const name of Object.keys(SERIAL)) {
    if (!byName.has(name) && !args.length) console.log(`# e2e: ${name} is listed for the serial lane but not found`);
  }
  const blocks = portBlocks(files.length);
  const portsOf = new Map(files.map((f, i) => [f, blocks[i]]));
  const longestFirst = (list) => list.sort((a, b) => expectedMs(b, times) - expectedMs(a, times));
  const pool = longestFirst(files.filter((f) => !SERIAL[path.basename(f)]));
  const serial = longestFirst(files.filter((f) => SERIAL[path.basename(f)]));
  const jobs = Math.min(poolSize(), Math.max(pool.length, 1));

  const scratchRoot = fs.mkdtempSync(path.join(os.tmpdir(), 'brixel-e2e-'));
  const bunCache = privateDir(path.join(scratchRoot, 'bun-cache'));
  fs.mkdirSync(LOGS, { recursive: true });
  console.log(`e2e: ${files.length} files, ${pool.length} in a pool of ${jobs}, ${serial.length} one at a time after it`);

  const results = new Map();
  let done = 0;
  const runOne = async (file, browser, worker) => {
    const name = path.basename(file);
    const scratch = path.join(scratchRoot, String(files.indexOf(file)).padStart(2, '0'));
    const r = await runFile(file, { scratch, ports: portsOf.get(file), endpoint: await browser.endpoint(), bunCache });
    fs.rmSync(scratch, { recursive: true, force: true });
    fs.writeFileSync(path.join(LOGS, name.replace(/\.test\.mjs$/, '.log')), r.output);
    results.set(file, r);
    done += 1;
    const counts = `${r.pass}/${r.tests} passed${r.skipped ? `, ${r.skipped} skipped` : ''}`;
    console.log(`[${String(done).padStart(2)}/${files.length}] ${r.ok ? 'ok  ' : 'FAIL'} ${name} (${counts}, ${(r.ms / 1000).toFixed(1)} s, ${worker})`);
    if (!r.ok) console.log(`---- ${name}: exit ${r.status}, its output whole:\n${r.output.trimEnd()}\n---- end of ${name}`);
  };

  const browsers = Array.from({ length: jobs }, () => new Browser());
  const stopEverything = async () => {
    for (const child of running) killGroup(child);
    await Promise.all(browsers.map((b) => b.stop()));
  };
  for (const signal of ['SIGINT', 'SIGTERM']) {
    process.on(signal, async () => {
      await stopEverything();
      process.exit(130);
    });
  }

  try {
    const queue = [...pool];
    await Promise.all(browsers.map(async (browser, i) => {
      for (let file = queue.shift(); file; file = queue.shift()) await runOne(file, browser, `worker ${i + 1}`);
    }));
    await Promise.all(browsers.slice(1).map((b) => b.stop()));
    for (const file of serial) await runOne(file, browsers[0], 'serial');
  } finally {
    await stopEverything();
    fs.rmSync(scratchRoot, { recursive: true, force: true });
  }

  for (const [file, r] of results) times[path.basename(file)] = r.ms;
  fs.writeFileSync(TIMES, JSON.stringify(times, null, 1) + '\n');

  const all = [...results.values()];
  const failed = [...results].filter(([, r]) => !r.ok).map(([f]) => path.basename(f));
  const total = (k) => all.reduce((n, r) => n + r[k], 0);
  console.log(`e2e: ${total('tests')} tests, ${total('pass')} passed, ${total('fail')} failed, `
    + `${total('skipped')} skipped, in ${files.length} files, ${clock(Date.now() - began)}`);
  if (failed.length) console.log(`e2e: failing files: ${failed.join(' ')}`);
  return failed.length ? 1 : 0;
}

if (process.argv[2] === '--browser-server') {
  await serveBrowser();
} else {
  process.exitCode = await main(process.argv.slice(2));
}
