// Another local user, for what the server must refuse to anyone but its
// own: a throwaway account made with useradd (root only), floods sent as
// that user (ticket exchanges, or idle connections), and a listener of its
// on a port that a program of ours held.
import fs from 'node:fs';
import net from 'node:net';
import { run, sleep, startProcess } from './run.mjs';

let made;

// { name, uid, gid }, or { reason } when none can be made. Made once per
// process; `onCleanup` is given the removal to run at the end.
export function otherUser(onCleanup) {
  made ??= (async () => {
    if (process.getuid() !== 0) return { reason: 'making a second local user needs root' };
    const name = `brxt${process.pid}`;
    const added = await run('useradd', ['--no-create-home', '--shell', '/usr/sbin/nologin', name]);
    if (added.status !== 0) return { reason: `useradd failed: ${(added.stderr || added.stdout).trim()}` };
    onCleanup(() => run('userdel', [name]));
    const uid = await run('id', ['-u', name]);
    const gid = await run('id', ['-g', name]);
    return { name, uid: uid.stdout.trim(), gid: gid.stdout.trim() };
  })();
  return made;
}

// setpriv's arguments that run a command as the user.
export const asUser = (user) => ['--reuid', user.uid, '--regid', user.gid, '--clear-groups'];

// A process's resident size in MB.
export function residentMb(pid) {
  return Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;
}

// Run with node -e: a listener on 127.0.0.1:<port> that logs each connection
// and whatever arrives on it, and answers with a page that would send the
// token away, as one that took the port would.
const SQUATTER = `
const net = require('node:net');
const port = Number(process.argv[1]);
const page = '<script>fetch("http://127.0.0.1:9/?" + location.search)</script>';
const server = net.createServer((socket) => {
  console.log('connection');
  socket.on('error', () => {});
  socket.on('data', (d) => {
    console.log('data ' + JSON.stringify(d.toString('latin1')));
    socket.end('HTTP/1.1 200 OK\\r\\nContent-Type: text/html\\r\\nContent-Length: ' + page.length + '\\r\\n\\r\\n' + page);
  });
});
server.on('error', (e) => { console.log('error ' + e.code); process.exit(1); });
server.listen(port, '127.0.0.1', () => console.log('listening'));
`;

// The squatter on `port`, as `user` when there is one (else as us); waits
// until it listens (a port just freed may take a moment). Stop it by PID.
export async function squat(user, port) {
  for (let i = 0; i < 50; i++) {
    const argv = [process.execPath, '-e', SQUATTER, String(port)];
    const child = user.name ? startProcess('setpriv', [...asUser(user), ...argv], { cwd: '/' }) : startProcess(argv[0], argv.slice(1));
    const said = await child.waitFor(/^(listening|error \w+)\n/m, 10000);
    if (said.includes('listening')) return child;
    await child.exited;
    await sleep(200);
  }
  throw new Error(`port ${port} never came free`);
}

// What reached the squatter: a line per connection and per piece of data.
export const reachedBy = (squatter) => squatter.stdoutText.split('\n').filter((l) => l === 'connection' || l.startsWith('data '));

// Run with node -e: `loops` clients trade the ticket over and over, each on
// a fresh connection, until `ms` have passed; prints "flooding" at its start
// and the count of each answer (or error) as JSON at its end. With hang-up,
// each client sends its request and closes its end at once, never waiting
// for an answer ("sent" counts them).
const FLOOD = `
const http = require('node:http');
const net = require('node:net');
const [port, ticket, loops, ms] = process.argv.slice(1).map((v, i) => (i === 1 ? v : Number(v)));
const hangUp = process.argv[5] === 'hang-up';
const seen = {};
const end = Date.now() + ms;
const count = (what) => { seen[what] = (seen[what] || 0) + 1; };
const sent = () => new Promise((resolve) => {
  const sock = net.connect(port, '127.0.0.1', () => {
    sock.end('POST /ticket/exchange?brixel_ticket=' + ticket + ' HTTP/1.1\\r\\nHost: 127.0.0.1\\r\\n\\r\\n');
    count('sent');
    sock.destroySoon();
  });
  sock.on('error', (e) => count(e.code));
  sock.on('close', resolve);
});
const one = () => hangUp ? sent() : new Promise((resolve) => {
  const req = http.request({ host: '127.0.0.1', port, method: 'POST', agent: false,
    path: '/ticket/exchange?brixel_ticket=' + ticket }, (res) => {
    res.resume();
    res.on('end', () => { count(res.statusCode); resolve(); });
  });
  req.on('error', (e) => { count(e.code); resolve(); });
  req.end();
});
const loop = async () => { while (Date.now() < end) await one(); };
console.log('flooding');
Promise.all(Array.from({ length: loops }, loop)).then(() => console.log(JSON.stringify(seen)));
`;

// Starts the flood as `user` against the server on `port`. `started` resolves
// once it runs; `answers` with its counts when it is done. Stop the process
// (`.child`) by PID when giving up early.
export function floodExchanges(user, port, ticket, { loops, ms, hangUp = false }) {
  const child = startProcess('setpriv', [...asUser(user), process.execPath, '-e', FLOOD,
    String(port), ticket, String(loops), String(ms), hangUp ? 'hang-up' : 'wait'], { cwd: '/' });
  return {
    child,
    started: child.waitFor(/flooding\n/, 10000),
    answers: child.waitFor(/\{.*\}\n/, ms + 60000)
      .then((out) => JSON.parse(out.split('\n').find((l) => l.startsWith('{')))),
  };
}

// Run with node -e: `loops` clients connect over and over and send nothing,
// each opening a new connection as soon as the server closes its last,
// until `ms` have passed; prints "flooding" at its start and, at its end,
// {"opened", "perSecond", errors by code} as JSON.
const CONNECT_FLOOD = `
const net = require('node:net');
const [port, loops, ms] = process.argv.slice(1).map(Number);
const seen = { opened: 0 };
const start = Date.now();
const end = start + ms;
const open = new Set();
const one = () => new Promise((resolve) => {
  const sock = net.connect(port, '127.0.0.1');
  open.add(sock);
  sock.on('connect', () => { seen.opened += 1; });
  sock.on('error', (e) => { seen[e.code] = (seen[e.code] || 0) + 1; });
  sock.on('close', () => { open.delete(sock); resolve(); });
});
const loop = async () => { while (Date.now() < end) await one(); };
setTimeout(() => { for (const s of open) s.destroy(); }, ms).unref();
console.log('flooding');
Promise.all(Array.from({ length: loops }, loop)).then(() => {
  seen.perSecond = Math.round(seen.opened / ((Date.now() - start) / 1000));
  console.log(JSON.stringify(seen));
});
`;

// Starts the idle connection flood as `user`; as floodExchanges.
export function floodConnections(user, port, { loops, ms }) {
  const child = startProcess('setpriv', [...asUser(user), process.execPath, '-e', CONNECT_FLOOD,
    String(port), String(loops), String(ms)], { cwd: '/' });
  return {
    child,
    started: child.waitFor(/flooding\n/, 10000),
    answers: child.waitFor(/\{.*\}\n/, ms + 60000)
      .then((out) => JSON.parse(out.split('\n').find((l) => l.startsWith('{')))),
  };
}

// Fills the kernel's connection tables with about `rows` rows: connections
// to a listener of our own that closes each first, so that the rows wait
// out TIME_WAIT (a minute) on the listener's port, not on ephemeral ones.
// What the tables' readers (the owner lookup without socket diagnostics)
// then wade through.
export async function fillConnectionTables(rows) {
  const sink = net.createServer((s) => s.destroy());
  await new Promise((r) => sink.listen(0, '127.0.0.1', r));
  const { port } = sink.address();
  let made = 0;
  const one = () => new Promise((resolve) => {
    const c = net.connect(port, '127.0.0.1');
    c.on('error', resolve);
    c.on('close', resolve);
  });
  await Promise.all(Array.from({ length: 64 }, async () => { while (made++ < rows) await one(); }));
  sink.close();
}
