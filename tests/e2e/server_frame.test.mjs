// The preview server's HTTP layer over raw sockets against the real test
// server: pipelining, limits and refusals, framing faults, deep JSON, the
// head-stage gate before any body byte, the body budget, slow clients and
// slow routes, and the places of connections without the token: where the
// kernel cannot tell a connection's user (every such connection takes one),
// and against a real second user (the server's own user's take none).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fillConnectionTables, floodConnections, floodExchanges, otherUser as makeUser, residentMb } from '../helpers/other_user.mjs';
import { brixel, sleep, stopAll, stopProcess, tempDir } from '../helpers/run.mjs';
import { download, request, startTestServer, tokenFor } from '../helpers/test_server.mjs';

after(stopAll);
// A real second local user, or nothing with the test skipped.
async function secondUser(t) {
  const user = await makeUser(after);
  if (user.name) return user;
  t.skip(user.reason);
  return null;
}

function project(name = 'frame-board') {
  const dir = path.join(tempDir(), name);
  fs.mkdirSync(dir);
  fs.writeFileSync(path.join(dir, 'package.json'), JSON.stringify({ name }));
  return dir;
}

// One raw connection: write bytes as given, read replies one by one. The
// server's token goes in as a header line right after each request line
// written (`token: null` for none).
class Raw {
  constructor(port, { token = tokenFor(port) } = {}) {
    this.token = token;
    this.sock = net.connect(port, '127.0.0.1');
    this.buf = Buffer.alloc(0);
    this.ended = false;
    this.waiters = [];
    this.error = null;
    this.sock.on('data', (d) => { this.buf = Buffer.concat([this.buf, d]); this.wake(); });
    this.sock.on('end', () => { this.ended = true; this.wake(); });
    this.sock.on('close', () => { this.ended = true; this.wake(); });
    this.sock.on('error', (e) => { this.error = e; this.ended = true; this.wake(); });
    this.ready = new Promise((resolve) => this.sock.once('connect', resolve));
  }
  wake() { for (const w of this.waiters.splice(0)) w(); }
  async until(test, timeoutMs = 10000) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const value = test();
      if (value !== undefined) return value;
      if (this.ended) return undefined;
      const left = deadline - Date.now();
      if (left <= 0) throw new Error('timed out waiting for the server');
      await new Promise((resolve) => {
        const timer = setTimeout(resolve, left);
        this.waiters.push(() => { clearTimeout(timer); resolve(); });
      });
    }
  }
  write(bytes) {
    if (this.token && typeof bytes === 'string') {
      bytes = bytes.replace(/((?:GET|HEAD|POST|PUT|DELETE|OPTIONS|PATCH) \S+ HTTP\/1\.[01]\r\n)/g, `$1X-Brixel-Token: ${this.token}\r\n`);
    }
    this.sock.write(bytes);
  }
  // The next whole reply: {status, headers (lower-case map), body text}.
  // A reply to HEAD has a length but no body.
  async reply(timeoutMs, { head = false } = {}) {
    return this.until(() => {
      const end = this.buf.indexOf('\r\n\r\n');
      if (end < 0) return undefined;
      const lines = this.buf.subarray(0, end).toString('latin1').split('\r\n');
      const status = Number(lines[0].split(' ')[1]);
      const headers = {};
      for (const line of lines.slice(1)) {
        const at = line.indexOf(':');
        headers[line.slice(0, at).toLowerCase()] = line.slice(at + 1).trim();
      }
      const length = head ? 0 : Number(headers['content-length'] || 0);
      if (this.buf.length < end + 4 + length) return undefined;
      const body = this.buf.subarray(end + 4, end + 4 + length).toString('utf8');
      this.buf = this.buf.subarray(end + 4 + length);
      return { status, headers, body };
    }, timeoutMs);
  }
  // Resolves once the server has closed the connection.
  async closed(timeoutMs = 10000) {
    await this.until(() => (this.ended ? true : undefined), timeoutMs);
    return this.ended;
  }
  destroy() { this.sock.destroy(); }
}

const get = (target, extra = '') => `GET ${target} HTTP/1.1\r\nHost: 127.0.0.1\r\n${extra}\r\n`;
const post = (target, body, extra = '') =>
  `POST ${target} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: ${Buffer.byteLength(body)}\r\n${extra}\r\n${body}`;


describe('one connection, many requests', () => {
  let srv;
  before(async () => { srv = await startTestServer(project()); });
  after(() => srv.stop());

  test('pipelined GETs and POSTs are answered in order', async () => {
    const c = new Raw(srv.port);
    c.write(post('/api/tour', '{"action":"next"}') + get('/api/camera-command') +
      post('/console', '{"text":"one"}') + post('/console', '{"text":"two"}') + get('/console?since=0') +
      'HEAD /state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n' + get('/health'));
    const want = [
      [204, ''],
      [200, '{"action":"next","type":"tour"}'],
      [204, ''],
      [204, ''],
      [200, (b) => assert.deepEqual(JSON.parse(b).messages.map((m) => m.text), ['one', 'two'])],
      [200, '', { head: true }],
      [200, (b) => assert.equal(JSON.parse(b).ok, true)],
    ];
    for (const [status, body, options] of want) {
      const r = await c.reply(10000, options);
      assert.equal(r.status, status);
      if (typeof body === 'function') body(r.body);
      else assert.equal(r.body, body);
    }
    c.destroy();
  });

  test('chunked bodies, 100-continue, HTTP/1.0 and a POST without a length', async () => {
    const c = new Raw(srv.port);
    c.write('POST /api/set-view HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n' +
      '5\r\n{"vie\r\nb\r\nw":"front"}\r\n0\r\n\r\n' + get('/api/camera-command'));
    assert.equal((await c.reply()).status, 204);
    assert.equal((await c.reply()).body, '{"type":"set_view","view":"front"}');

    c.write('POST /api/set-view HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 16\r\nExpect: 100-continue\r\n\r\n');
    assert.equal((await c.reply()).status, 100, 'told to go on before the body is sent');
    c.write('{"view":"right"}');
    assert.equal((await c.reply()).status, 204);

    // No length and no chunking: an empty body, answered at once.
    c.write('POST /eval HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n');
    const r = await c.reply();
    assert.deepEqual([r.status, r.body], [400, '{"error":"missing code"}']);
    c.destroy();

    const old = new Raw(srv.port);
    old.write('GET /state HTTP/1.0\r\n\r\n');
    const first = await old.reply();
    assert.equal(first.status, 200);
    assert.equal(first.headers.connection, 'close');
    assert.ok(await old.closed());
  });

  test('a second "?" in the target reaches the route', async () => {
    const c = new Raw(srv.port);
    c.write(get('/console?since=2?since=3'));
    const r = await c.reply();
    assert.deepEqual([r.status, r.body], [200, '{"messages":[],"next_since":2}']);
    c.destroy();
  });
});

describe('refusals', () => {
  let srv;
  before(async () => { srv = await startTestServer(project()); });
  after(() => srv.stop());

  // [what, bytes sent, status]; each refusal closes the connection.
  const rows = [
    ['a head over 64 KiB', `GET /state HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: ${'a'.repeat(70000)}\r\n\r\n`, 431],
    ['101 header lines', `GET /state HTTP/1.1\r\n${'X-A: b\r\n'.repeat(101)}\r\n`, 431],
    ['two Host headers', 'GET /state HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: localhost\r\n\r\n', 400],
    ['two different Content-Length headers', 'POST /eval HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}', 400],
    ['Content-Length and Transfer-Encoding', 'POST /eval HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 2\r\n\r\n{}', 400],
    ['a coding other than chunked', 'POST /eval HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n{}', 501],
    ['a coding before chunked', 'POST /eval HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n', 501],
    ['a coding in a second Transfer-Encoding', 'POST /eval HTTP/1.1\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n', 501],
    ['chunked twice', 'POST /eval HTTP/1.1\r\nTransfer-Encoding: chunked, chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n', 400],
    ['a declared body over 64 MiB, nothing of it sent', `POST /eval HTTP/1.1\r\nContent-Length: ${64 * 1024 * 1024 + 1}\r\n\r\n`, 413],
    ['no HTTP at all', 'hello\r\n\r\n', 400],
  ];
  for (const [what, bytes, status] of rows) {
    test(what, async () => {
      const c = new Raw(srv.port);
      c.write(bytes);
      const r = await c.reply();
      assert.equal(r.status, status);
      assert.equal(r.headers.connection, 'close');
      assert.equal(r.headers['access-control-allow-origin'], '*');
      assert.ok(await c.closed());
    });
  }

  test('100 header lines and two equal Content-Length headers are fine', async () => {
    const c = new Raw(srv.port);
    // the token's line is the hundredth
    c.write(`GET /state HTTP/1.1\r\n${'X-A: b\r\n'.repeat(99)}\r\n`);
    assert.equal((await c.reply()).status, 200);
    c.write('POST /api/tour HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\n{}');
    assert.equal((await c.reply()).status, 204);
    c.destroy();
  });

  test('a chunked body is counted as it comes: 413 past 64 MiB', async () => {
    const c = new Raw(srv.port);
    c.write('POST /console HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n');
    const piece = `${(1 << 20).toString(16)}\r\n${'x'.repeat(1 << 20)}\r\n`;
    let status;
    for (let i = 0; i < 80 && status === undefined; i++) {
      c.write(piece);
      await sleep(1);
      status = await c.reply(1).catch(() => undefined).then((r) => r && r.status);
    }
    status ??= (await c.reply()).status;
    assert.equal(status, 413);
    c.destroy();
  });

  // [what, with the token, request line, header lines, status, text]. The
  // page, its files and preflights take no body, token or not, even one
  // within the limit.
  const huge = `Content-Length: ${1 << 30}`;
  const big = `Content-Length: ${60 << 20}`;
  const senders = [
    ['a foreign sender', true, 'POST /eval', `Origin: https://evil.example\r\n${huge}`, 403, 'Forbidden'],
    ['a sender without the token', false, 'POST /eval', `Origin: null\r\n${huge}`, 403, 'Forbidden'],
    ['a body on the page', false, 'POST /', big, 413, 'Payload Too Large'],
    ['a body on a page file, with the token', true, 'PUT /js/velk-3d-viewer.min.js', big, 413, 'Payload Too Large'],
    ['a chunked body on the page', false, 'POST /index.html', 'Transfer-Encoding: chunked', 413, 'Payload Too Large'],
    ['a body on a preflight', false, 'OPTIONS /eval', `Origin: null\r\n${big}`, 413, 'Payload Too Large'],
  ];
  for (const [what, withToken, line, headers, status, text] of senders) test(`${what}: ${status} before the large body is read`, async () => {
    const rssBefore = residentMb(srv.proc.pid);
    const c = new Raw(srv.port, { token: withToken ? tokenFor(srv.port) : null });
    await c.ready;
    c.write(`${line} HTTP/1.1\r\nHost: 127.0.0.1\r\n${headers}\r\n\r\n`);
    const chunk = Buffer.alloc(1 << 20, 0x61);
    let sent = 0;
    let reply;
    // Keep sending (up to 256 MiB) until the answer is in.
    while (!reply && sent < 256 * (1 << 20) && !c.ended) {
      if (!c.sock.write(chunk)) await new Promise((resolve) => { c.sock.once('drain', resolve); setTimeout(resolve, 200); });
      sent += chunk.length;
      reply = await c.reply(1).catch(() => undefined);
    }
    reply ??= await c.reply();
    assert.equal(reply.status, status);
    assert.equal(reply.body, text);
    assert.ok(residentMb(srv.proc.pid) - rssBefore < 32, 'the body was not kept');
    c.destroy();
    assert.equal((await request(srv.port, 'GET', '/eval/pending')).status, 204, 'nothing was queued');
  });

  test('JSON nested deeper than 512 levels is stored by no route and crashes nothing', async () => {
    // Each storing route would find its key in it, were it parsed.
    const nest = '['.repeat(100000) + ']'.repeat(100000);
    const deep = `{"components":${nest},"result":${nest},"text":"stored"}`;
    const job = JSON.parse((await request(srv.port, 'POST', '/eval', { body: '{"code":"return 1"}' })).body).id;
    const before = srv.proc.stderrText.length;
    for (const target of ['/api/walkthrough-status', '/api/components', `/eval/${job}/result`, '/console']) {
      const r = await request(srv.port, 'POST', target, { body: deep });
      assert.equal(r.status, 500, target);
      assert.equal(r.body, '');
    }
    await sleep(50);
    const lines = srv.proc.stderrText.slice(before).split('\n').filter(Boolean);
    assert.equal(lines.length, 4);
    for (const line of lines) assert.match(line, /^request error: request body nests deeper than 512 levels$/);
    // The GETs that would write them out: nothing stored, server up.
    assert.equal((await request(srv.port, 'GET', '/api/walkthrough')).body, '{"active":false}');
    assert.equal((await request(srv.port, 'GET', '/api/components')).body, '[]');
    assert.match((await request(srv.port, 'GET', `/eval/${job}`)).body, /"done":false/);
    assert.equal(JSON.parse((await request(srv.port, 'GET', '/console')).body).messages.length, 0);
    // 512 levels are still read.
    const fine = '['.repeat(512) + ']'.repeat(512);
    assert.equal((await request(srv.port, 'POST', '/api/walkthrough-status', { body: fine })).status, 204);
    assert.equal((await request(srv.port, 'GET', '/api/walkthrough')).body, fine);
  });

  test('bodies in flight share 256 MiB: past it 503, and the room comes back', async () => {
    // Four bodies of 64 MiB, declared and told to go on, fill it.
    const filling = [];
    for (let i = 0; i < 4; i++) {
      const c = new Raw(srv.port);
      c.write(`POST /console HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: ${64 << 20}\r\nExpect: 100-continue\r\n\r\n`);
      assert.equal((await c.reply()).status, 100);
      filling.push(c);
    }
    for (const framing of ['Content-Length: 2\r\n\r\n{}', 'Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n']) {
      const c = new Raw(srv.port);
      c.write(`POST /console HTTP/1.1\r\nHost: 127.0.0.1\r\n${framing}`);
      const r = await c.reply();
      assert.deepEqual([r.status, r.body], [503, 'Service Unavailable'], framing);
      c.destroy();
    }
    filling.shift().destroy();
    let status;
    for (let i = 0; i < 250 && status !== 204; i++) {
      status = (await request(srv.port, 'POST', '/console', { body: '{"text":"fits"}' })).status;
      if (status !== 204) await sleep(20);
    }
    assert.equal(status, 204, 'a body fits once one has gone');
    for (const c of filling) c.destroy();
  });
});

describe('slow clients and slow routes', () => {
  let srv;
  let blackHole;
  const held = [];
  before(async () => {
    // A tsci dev that accepts and never answers: the RunFrame proxy and
    // the health probe wait on it.
    blackHole = net.createServer((s) => held.push(s));
    await new Promise((resolve) => blackHole.listen(0, '127.0.0.1', resolve));
    srv = await startTestServer(project(), { tsciPort: blackHole.address().port });
  });
  after(async () => {
    await srv.stop();
    for (const s of held) s.destroy();
    blackHole.close();
  });

  test('clients that never finish a head do not hold up /state', async () => {
    const slow = [];
    for (let i = 0; i < 200; i++) {
      const c = new Raw(srv.port);
      c.write('GET /state HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ');
      slow.push(c);
    }
    await sleep(200);
    const r = await request(srv.port, 'GET', '/state', { timeoutMs: 2000 });
    assert.equal(r.status, 200);
    for (const c of slow) c.destroy();
  });

  test('routes that wait on other processes do not hold up the quick ones', async () => {
    // More waiting proxy requests than there are workers for slow routes.
    const waiting = [];
    for (let i = 0; i < 40; i++) {
      const c = new Raw(srv.port);
      c.write(get(`/runframe/api/x${i}`));
      waiting.push(c);
    }
    await sleep(300);
    for (const target of ['/state', '/eval/pending', '/api/camera-command']) {
      const r = await request(srv.port, 'GET', target, { timeoutMs: 2000 });
      assert.ok(r.status < 300, target);
    }
    for (const c of waiting) c.destroy();
  });

});

// Here every connection is this user's, so the places are those of a
// kernel that cannot tell whose a connection is.
describe('open connections, where the kernel cannot tell a connection\'s user', () => {
  let srv;
  before(async () => { srv = await startTestServer(project(), { noSocketDiagnostics: true }); });
  after(() => srv.stop());

  test('past 512 open connections the next one gets 503 and is closed', async () => {
    const open = [];
    for (let i = 0; i < 520; i++) {
      const c = new Raw(srv.port);
      open.push(c);
      await c.ready;
      // Connections without the token would shed one another first.
      if (i < 512) {
        c.write(get('/state'));
        assert.equal((await c.reply()).status, 200);
      }
    }
    const extra = open.slice(512);
    for (const c of extra) {
      const r = await c.reply();
      assert.equal(r.status, 503);
      assert.ok(await c.closed());
    }
    for (const c of open) c.destroy();
    await sleep(200);
    assert.equal((await request(srv.port, 'GET', '/state')).status, 200, 'places come free again');
  });

  test('600 connections held without the token, while the owner\'s /state is answered', async () => {
    const rssBefore = residentMb(srv.proc.pid);
    const owner = new Raw(srv.port);
    owner.write(get('/state'));
    assert.equal((await owner.reply()).status, 200);
    const held = [];
    for (let i = 0; i < 600; i++) {
      const c = new Raw(srv.port, { token: null });
      // Half of them idle, half trickling a head that never ends.
      if (i % 2) c.write('GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ');
      held.push(c);
      if (i % 100 === 99) {
        await Promise.all(held.map((h) => h.ready));
        const r = await request(srv.port, 'GET', '/state', { timeoutMs: 5000 });
        assert.equal(r.status, 200, `a new connection of the owner's, ${i + 1} held`);
        owner.write(get('/state'));
        assert.equal((await owner.reply()).status, 200, `the owner's kept-alive connection, ${i + 1} held`);
      }
    }
    // The ones that made room went first: no more than 64 places are held.
    const left = () => held.filter((c) => !c.ended).length;
    for (let i = 0; i < 200 && left() > 64; i++) await sleep(20);
    assert.ok(left() <= 64, `${left()} connections without the token left open`);
    assert.ok(residentMb(srv.proc.pid) - rssBefore < 32, 'the resident size stays flat');
    for (const c of [owner, ...held]) c.destroy();
  });

  test('a connection whose head is on its way is not shed for ones whose replies stall', async () => {
    // Every place goes to a client that asks for the viewer library three
    // times over and reads nothing: more than the socket buffers take, so
    // each reply stalls.
    const library = get('/js/velk-3d-viewer.min.js');
    const rssBefore = residentMb(srv.proc.pid);
    const stalled = [];
    for (let i = 0; i < 64; i++) {
      const c = new Raw(srv.port, { token: null });
      c.sock.pause();
      await c.ready;
      c.write(library + library + library);
      stalled.push(c);
    }
    await sleep(300);
    // The owner's fresh connection, its request a moment behind (as a
    // browser's preconnection is); meanwhile others come without the token.
    const owner = new Raw(srv.port);
    await owner.ready;
    await sleep(100);
    const silent = [];
    for (let i = 0; i < 4; i++) {
      const c = new Raw(srv.port, { token: null });
      await c.ready;
      silent.push(c);
      assert.equal((await request(srv.port, 'GET', '/favicon.svg', { token: null })).status, 200);
    }
    await sleep(100);
    owner.write(get('/state'));
    assert.equal((await owner.reply())?.status, 200);
    // The replies share one copy of the library.
    assert.ok(residentMb(srv.proc.pid) - rssBefore < 32, 'the resident size stays flat');
    for (const c of [owner, ...silent, ...stalled]) c.destroy();
  });
});

describe('another user\'s connections', () => {
  test('an idle connect flood: the owner\'s status, fresh /state, library downloads and idle connections all answered', async (t) => {
    const user = await secondUser(t);
    if (!user) return;
    const srv = await startTestServer(project());
    const flood = floodConnections(user, srv.port, { loops: 512, ms: 4000 });
    try {
      // More idle connections of the owner's, without the token, than there
      // are places for strangers: they take none, so lose none.
      const idle = Array.from({ length: 80 }, () => new Raw(srv.port, { token: null }));
      await Promise.all(idle.map((c) => c.ready));
      const rssBefore = residentMb(srv.proc.pid);
      await flood.started;
      await sleep(300);
      const statuses = [];
      const states = [];
      const downloads = [];
      await Promise.all([
        (async () => {
          for (let i = 0; i < 8; i++) {
            const r = await brixel(['status', '--port', String(srv.port)]);
            statuses.push(r.stdout.startsWith('OK: running') ? 'ok' : (r.stderr || r.stdout).trim());
          }
        })(),
        (async () => {
          for (let i = 0; i < 20; i++) {
            // The request a moment behind its connection, as a browser's
            // preconnection is.
            const c = new Raw(srv.port);
            await c.ready;
            await sleep(50);
            c.write(get('/state'));
            states.push((await c.reply(5000).catch((e) => ({ status: e.message })))?.status ?? 'closed');
            c.destroy();
          }
        })(),
        (async () => {
          for (let i = 0; i < 8; i++) {
            const got = await download(srv.port, '/js/velk-3d-viewer.min.js', { token: null });
            downloads.push(got.error || (got.whole ? got.status : 'cut'));
          }
        })(),
      ]);
      const seen = await flood.answers;
      assert.ok(seen.opened > 1000, JSON.stringify(seen));
      assert.deepEqual(statuses, Array(8).fill('ok'));
      assert.deepEqual(states, Array(20).fill(200));
      assert.deepEqual(downloads, Array(8).fill(200));
      for (const c of idle) {
        c.write(get('/favicon.svg'));
        assert.equal((await c.reply())?.status, 200, 'an idle connection of the owner\'s was shed');
      }
      assert.ok(residentMb(srv.proc.pid) - rssBefore < 16, 'the resident size stays flat');
      for (const c of idle) c.destroy();
    } finally {
      await stopProcess(flood.child, 'SIGKILL');
      await srv.stop();
    }
  });

  test('without socket diagnostics, an idle connect flood leaves the owner\'s library downloads whole', async (t) => {
    const user = await secondUser(t);
    if (!user) return;
    const srv = await startTestServer(project(), { noSocketDiagnostics: true });
    const flood = floodConnections(user, srv.port, { loops: 512, ms: 4000 });
    try {
      await flood.started;
      await sleep(300);
      const downloads = {};
      const until = Date.now() + 3000;
      while (Date.now() < until) {
        const got = await download(srv.port, '/js/velk-3d-viewer.min.js', { token: null });
        const outcome = got.error ? 'no reply' : got.whole ? got.status : 'cut';
        downloads[outcome] = (downloads[outcome] || 0) + 1;
      }
      const seen = await flood.answers;
      assert.ok(seen.opened > 1000, JSON.stringify(seen));
      // Its fresh connection is still a stranger's until its request comes
      // (now and then shed first, with no reply); a download once under way
      // is shed only after idle ones.
      assert.equal(downloads.cut, undefined, JSON.stringify(downloads));
      assert.ok(downloads[200] > 10 * (downloads['no reply'] || 0), JSON.stringify(downloads));
    } finally {
      await stopProcess(flood.child, 'SIGKILL');
      await srv.stop();
    }
  });

  test('without socket diagnostics, an exchange flood with a live ticket leaves the owner\'s slow routes answered', async (t) => {
    const user = await secondUser(t);
    if (!user) return;
    // Long tables, as another user can make them: each lookup takes a while.
    await fillConnectionTables(15000);
    const srv = await startTestServer(project(), { noSocketDiagnostics: true });
    const { ticket } = JSON.parse((await request(srv.port, 'POST', '/ticket')).body);
    const owner = new Raw(srv.port);
    owner.write(get('/state'));
    assert.equal((await owner.reply()).status, 200);
    // Each client hangs up once its request is out: the lookups come
    // faster than the tables can be read.
    const flood = floodExchanges(user, srv.port, ticket, { loops: 200, ms: 3500, hangUp: true });
    try {
      await flood.started;
      await sleep(300);
      // Through the flood, as the tables it leaves behind grow.
      const health = [];
      for (let i = 0; i < 20; i++) {
        owner.write(get('/health'));
        health.push((await owner.reply(5000))?.status);
        await sleep(100);
      }
      assert.deepEqual(health, Array(20).fill(200));
      const seen = await flood.answers;
      assert.ok(seen.sent > 1000, JSON.stringify(seen));
      // Refused ones spent nothing: once the lookups still waiting are done
      // (503 until then), the page's own exchange trades it.
      let own;
      for (let i = 0; i < 100; i++) {
        own = await request(srv.port, 'POST', `/ticket/exchange?brixel_ticket=${ticket}`,
          { token: null, headers: { Origin: srv.url }, timeoutMs: 10000 });
        if (own.status !== 503) break;
        await sleep(100);
      }
      assert.deepEqual([own.status, JSON.parse(own.body).token], [200, srv.token]);
    } finally {
      owner.destroy();
      await stopProcess(flood.child, 'SIGKILL');
      await srv.stop();
    }
  });
});
