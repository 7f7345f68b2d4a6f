// The owner's fresh connections while others load the preview server
// without the token, the test server over a copy of the fixture board:
//   - 70 connections ask for the viewer library and never read the reply,
//     while another client opens and closes short connections;
//   - another local user opens idle connections as fast as the server takes
//     them, while the owner runs `brixel status`, asks /state and downloads
//     the viewer library without the token, as the page does; then the
//     same on a server that cannot tell a connection's user;
//   - another local user floods the ticket exchange with a live ticket from
//     200 clients, the kernel's connection tables filled with about 30,000
//     rows first; then the same, each client hanging up as soon as its
//     request is out, on a server that cannot tell a connection's user
//     (--no-socket-diagnostics: the ticket's lookup reads those tables),
//     while the owner asks /health, a slow route.
// The floods of another user need root (they make a throwaway user).
// Each prints the share of the owner's requests answered, their median and
// p99, and the server's resident size, idle and at its peak.
//   node bench/owner_under_load.mjs [flood seconds] [table rows]
// BRIXEL_TEST_SERVER_BIN names another build of the test server, BRIXEL_BIN
// another brixel.
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fillConnectionTables, floodConnections, floodExchanges, otherUser, residentMb } from '../tests/helpers/other_user.mjs';
import { FIXTURE } from '../tests/helpers/page_server.mjs';
import { brixel, isolatedEnv, sleep, stopAll, stopProcess, tempDir } from '../tests/helpers/run.mjs';
import { download, request, startTestServer } from '../tests/helpers/test_server.mjs';

const floodMs = Number(process.argv[2] || 10) * 1000;
const tableRows = Number(process.argv[3] || 30000);
const cleanups = [];

const ms = (v) => `${v.toFixed(1)} ms`;
const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];

// The server's resident size, sampled until stopped; `peak` after.
function sampleResident(pid) {
  const sampler = { peak: residentMb(pid) };
  const timer = setInterval(() => {
    try { sampler.peak = Math.max(sampler.peak, residentMb(pid)); } catch {}
  }, 50);
  sampler.stop = () => clearInterval(timer);
  return sampler;
}

// GET /state with the token on a connection opened `waitMs` before the
// request goes (as a browser's preconnection is): the status, or what
// went wrong.
function preconnectedState(server, waitMs) {
  return new Promise((resolve) => {
    const sock = net.connect(server.port, '127.0.0.1');
    let got = '';
    const timer = setTimeout(() => sock.destroy(new Error('timeout')), 5000 + waitMs);
    const done = (outcome) => {
      clearTimeout(timer);
      sock.destroy();
      resolve(outcome);
    };
    sock.on('connect', () => setTimeout(() => sock.write(
      `GET /state HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Brixel-Token: ${server.token}\r\nConnection: close\r\n\r\n`), waitMs));
    sock.on('data', (d) => {
      got += d;
      const status = /^HTTP\/1\.1 (\d+)/.exec(got);
      if (status) done(Number(status[1]));
    });
    sock.on('error', (e) => done(e.code || e.message));
    sock.on('close', () => done('closed'));
  });
}

// The owner's fresh requests (GET `target`, /state unless told) one after
// another, while `busy()` holds (at least `min` of them): their times, and
// how many went unanswered. `ask` replaces the request: it resolves with 200
// for an answer, else what went wrong.
async function ownerRequests(server, { min, busy = () => false, preconnectMs = 0, target = '/state', ask }) {
  const times = [];
  const failures = {};
  let failed = 0;
  ask ??= () => request(server.port, 'GET', target, { timeoutMs: 5000 }).then((r) => r.status, (e) => e.code || e.message);
  while (times.length + failed < min || busy()) {
    const t0 = performance.now();
    const outcome = preconnectMs ? await preconnectedState(server, preconnectMs) : await ask();
    if (outcome === 200) {
      times.push(performance.now() - t0 - preconnectMs);
    } else {
      failed += 1;
      failures[outcome] = (failures[outcome] || 0) + 1;
    }
  }
  times.sort((a, b) => a - b);
  return { times, failed, failures };
}

// "<what> answered n/total (share %) (lost: ...), median ..., p99 ...".
function answered(what, { times, failed, failures }) {
  const total = times.length + failed;
  const share = (100 * times.length) / total;
  const lat = times.length ? `median ${ms(quantile(times, 0.5))}, p99 ${ms(quantile(times, 0.99))}` : 'none answered';
  const lost = failed ? ` (lost: ${JSON.stringify(failures)})` : '';
  return `${what} answered ${times.length}/${total} (${share.toFixed(1)} %)${lost}, ${lat}`;
}

function report(label, owner, idle, peak, extra = '', what = 'the owner\'s fresh /state') {
  console.log(`${label}: ${answered(what, owner)}; `
    + `resident ${idle.toFixed(1)} MB idle, ${peak.toFixed(1)} MB at the peak (+${(peak - idle).toFixed(1)})${extra}`);
}

// `count` clients that ask for the viewer library three times over one
// connection (more than the socket buffers take) and read nothing, asking
// again on a new connection whenever theirs is closed; until stop().
function stallingClients(port, count) {
  let stopped = false;
  const open = new Set();
  const library = 'GET /js/velk-3d-viewer.min.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n';
  const ask = () => {
    if (stopped) return;
    const sock = net.connect(port, '127.0.0.1');
    open.add(sock);
    sock.pause();
    sock.on('error', () => {});
    sock.on('connect', () => sock.write(library.repeat(3)));
    sock.on('close', () => {
      open.delete(sock);
      setImmediate(ask);
    });
  };
  for (let i = 0; i < count; i++) ask();
  return () => {
    stopped = true;
    for (const s of open) s.destroy();
  };
}

async function stalledReplies(server) {
  const idle = residentMb(server.proc.pid);
  const sampler = sampleResident(server.proc.pid);
  const stopStalling = stallingClients(server.port, 70);
  await sleep(500);
  let churning = true;
  const churn = (async () => {
    while (churning) await request(server.port, 'GET', '/favicon.svg', { token: null, timeoutMs: 5000 }).catch(() => {});
  })();
  const owner = await ownerRequests(server, { min: 200 });
  const preconnected = await ownerRequests(server, { min: 50, preconnectMs: 50 });
  churning = false;
  await churn;
  stopStalling();
  sampler.stop();
  report('70 stalled library replies and short connections', owner, idle, sampler.peak);
  report('  the same, each owner\'s request 50 ms behind its connection', preconnected, idle, sampler.peak);
}

async function exchangeFlood(server) {
  const user = await otherUser((fn) => cleanups.push(fn));
  if (!user.name) {
    console.log(`exchange flood by another user: skipped (${user.reason})`);
    return;
  }
  await fillConnectionTables(tableRows);
  const { ticket } = JSON.parse((await request(server.port, 'POST', '/ticket')).body);
  const idle = residentMb(server.proc.pid);
  const sampler = sampleResident(server.proc.pid);
  const flood = floodExchanges(user, server.port, ticket, { loops: 200, ms: floodMs });
  let rows = 0;
  try {
    await flood.started;
    let flooding = true;
    flood.answers.finally(() => { flooding = false; });
    const floodEnds = Date.now() + floodMs - 1500;
    const owner = await ownerRequests(server, { min: 50, busy: () => flooding && Date.now() < floodEnds });
    rows = fs.readFileSync('/proc/net/tcp', 'utf8').split('\n').length - 2;
    const own = await request(server.port, 'POST', `/ticket/exchange?brixel_ticket=${ticket}`,
      { token: null, headers: { Origin: server.url }, timeoutMs: 10000 }).then((r) => r.status, (e) => e.message);
    const seen = await flood.answers;
    sampler.stop();
    report('another user\'s exchange flood (200 clients)', owner, idle, sampler.peak,
      `; the page's exchange: ${own}; the flood's answers ${JSON.stringify(seen)}; ${rows} rows in /proc/net/tcp`);
  } finally {
    sampler.stop();
    await stopProcess(flood.child, 'SIGKILL');
  }
}

// `brixel status` as the owner runs it: 200 when it printed the running line.
async function ownerStatus(server) {
  const r = await brixel(['status', '--port', String(server.port)], { timeoutMs: 30000 });
  if (r.status === 0 && r.stdout.startsWith('OK: running')) return 200;
  return (r.stderr || r.stdout).trim().split('\n')[0] || `exit ${r.status}`;
}

// The viewer library as the page loads it, without the token: 200 when it
// came whole.
async function ownerLibrary(server) {
  const got = await download(server.port, '/js/velk-3d-viewer.min.js', { token: null });
  if (got.error) return got.error;
  return got.status !== 200 ? got.status : got.whole ? 200 : 'cut';
}

async function connectFlood(server, label = 'another user\'s idle connect flood') {
  const user = await otherUser((fn) => cleanups.push(fn));
  if (!user.name) {
    console.log(`${label}: skipped (${user.reason})`);
    return;
  }
  const idle = residentMb(server.proc.pid);
  const sampler = sampleResident(server.proc.pid);
  // Two processes of 1,024 clients each: one alone tops out at about half
  // the rate the server takes.
  const floods = [0, 1].map(() => floodConnections(user, server.port, { loops: 1024, ms: floodMs }));
  try {
    await Promise.all(floods.map((f) => f.started));
    await sleep(300);
    const floodEnds = Date.now() + floodMs - 1500;
    const busy = () => Date.now() < floodEnds;
    const [status, state, library] = await Promise.all([
      ownerRequests(server, { min: 20, busy, ask: () => ownerStatus(server) }),
      ownerRequests(server, { min: 50, busy }),
      ownerRequests(server, { min: 20, busy, ask: () => ownerLibrary(server) }),
    ]);
    const seen = await Promise.all(floods.map((f) => f.answers));
    sampler.stop();
    const rate = seen.reduce((sum, s) => sum + s.perSecond, 0);
    report(label, status, idle, sampler.peak, `; ${rate} connections a second (${JSON.stringify(seen)})`,
      'the owner\'s `brixel status`');
    console.log(`  ${answered('the owner\'s fresh /state', state)}`);
    console.log(`  ${answered('the owner\'s library downloads (whole)', library)}`);
  } finally {
    sampler.stop();
    for (const f of floods) await stopProcess(f.child);
  }
}

// The same on a server that cannot tell a connection's user: every
// connection without the token takes a stranger's place, the owner's
// library downloads too.
async function connectFloodWithoutDiagnostics(project) {
  const server = await startTestServer(project, { env: isolatedEnv(), noSocketDiagnostics: true });
  try {
    await request(server.port, 'GET', '/js/velk-3d-viewer.min.js');
    await connectFlood(server, 'the idle connect flood without socket diagnostics');
  } finally {
    await server.stop();
  }
}

// The exchange flood on a server that cannot tell a connection's user, so
// that the ticket's lookup reads the connection tables: the owner's /health
// (a slow route) meanwhile.
async function exchangeFloodWithoutDiagnostics(project) {
  const user = await otherUser((fn) => cleanups.push(fn));
  if (!user.name) {
    console.log(`exchange flood without socket diagnostics: skipped (${user.reason})`);
    return;
  }
  const server = await startTestServer(project, { env: isolatedEnv(), noSocketDiagnostics: true });
  try {
    await request(server.port, 'GET', '/state');
    const { ticket } = JSON.parse((await request(server.port, 'POST', '/ticket')).body);
    const idle = residentMb(server.proc.pid);
    const sampler = sampleResident(server.proc.pid);
    // Each client hangs up as soon as its request is out: its lookup is
    // still made, so requests come faster than the tables can be read.
    const flood = floodExchanges(user, server.port, ticket, { loops: 200, ms: floodMs, hangUp: true });
    try {
      await flood.started;
      await sleep(300);
      const floodEnds = Date.now() + floodMs - 1500;
      const busy = () => Date.now() < floodEnds;
      const [health, state] = await Promise.all([
        ownerRequests(server, { min: 30, busy, target: '/health' }),
        ownerRequests(server, { min: 50, busy }),
      ]);
      const rows = fs.readFileSync('/proc/net/tcp', 'utf8').split('\n').length - 2;
      const seen = await flood.answers;
      sampler.stop();
      report('the same without socket diagnostics', health, idle, sampler.peak,
        `; the flood's answers ${JSON.stringify(seen)}; ${rows} rows in /proc/net/tcp`, 'the owner\'s /health');
      console.log(`  ${answered('the owner\'s fresh /state', state)}`);
    } finally {
      sampler.stop();
      await stopProcess(flood.child, 'SIGKILL');
    }
  } finally {
    await server.stop();
  }
}

const dir = tempDir('brixel-bench-');
fs.cpSync(FIXTURE, dir, { recursive: true });
const server = await startTestServer(fs.realpathSync(dir), { env: isolatedEnv() });
try {
  // Warm: the library's pages are in the idle figure too.
  await request(server.port, 'GET', '/js/velk-3d-viewer.min.js');
  await request(server.port, 'GET', '/state');
  console.log(`test server ${path.relative(process.cwd(), process.env.BRIXEL_TEST_SERVER_BIN || 'build/brixel_test_server')}`);
  await stalledReplies(server);
  await connectFlood(server);
  await connectFloodWithoutDiagnostics(fs.realpathSync(dir));
  await exchangeFlood(server);
  await exchangeFloodWithoutDiagnostics(fs.realpathSync(dir));
} finally {
  await server.stop();
  await stopAll();
  for (const fn of cleanups) await fn();
}
