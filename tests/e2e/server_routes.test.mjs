// The preview server's frame over real HTTP on loopback: the route table,
// reply forms and header order, the sender check, body rules, failed
// requests and concurrency.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { VERSION, sleep, stopAll, tempDir } from '../helpers/run.mjs';
import { request, startTestServer } from '../helpers/test_server.mjs';

after(stopAll);

const TEXT = 'text/plain; charset=UTF-8';
const JSON_TYPE = 'application/json';
const CROSS_ORIGIN = [
  ['Access-Control-Allow-Origin', '*'],
  ['Access-Control-Allow-Methods', 'GET,POST,OPTIONS'],
  ['Access-Control-Allow-Headers', 'Content-Type,X-Brixel-Token'],
];

function project(name = 'route-board') {
  const dir = path.join(tempDir(), name);
  fs.mkdirSync(dir);
  fs.writeFileSync(path.join(dir, 'package.json'), JSON.stringify({ name }));
  return dir;
}

// The headers a route set, in wire order, without the library's own.
function routeHeaders(r) {
  return r.rawHeaders.filter(([k]) => !/^(content-length|keep-alive|connection|accept-ranges)$/i.test(k));
}

// Raw bytes over one socket: for requests node's client will not send.
function rawExchange(port, bytes) {
  return new Promise((resolve, reject) => {
    const sock = net.connect(port, '127.0.0.1');
    const chunks = [];
    sock.on('data', (d) => {
      chunks.push(d);
      if (/\r\n\r\n/.test(Buffer.concat(chunks).toString('latin1'))) sock.end();
    });
    sock.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    sock.on('error', reject);
    sock.write(bytes);
  });
}

describe('route table', () => {
  let srv;
  before(async () => { srv = await startTestServer(project()); });
  after(() => srv.stop());

  // [method, target, body, status, content type, body text (or a test)]
  const rows = [
    ['OPTIONS', '/nowhere', undefined, 204, TEXT, ''],
    ['OPTIONS', '/shutdown', undefined, 204, TEXT, ''],
    ['GET', '/health', undefined, 200, JSON_TYPE, (b, p) => assert.deepEqual(JSON.parse(b), { ok: true, project_dir: p, tsci_reachable: false })],
    ['HEAD', '/health', undefined, 200, JSON_TYPE, ''],
    ['POST', '/health', '', 200, JSON_TYPE, (b) => assert.equal(JSON.parse(b).ok, true)],
    ['PUT', '/state', '', 200, JSON_TYPE, (b) => assert.equal(JSON.parse(b).running, true)],
    ['GET', '/state?x=1', undefined, 200, JSON_TYPE, (b) => assert.equal(JSON.parse(b).project_name, 'route-board')],
    ['TRACE', '/state', undefined, 200, JSON_TYPE, (b) => assert.equal(JSON.parse(b).version, VERSION)],
    ['GET', '/state/', undefined, 404, TEXT, 'Not found'],
    ['GET', '/State', undefined, 404, TEXT, 'Not found'],
    ['GET', '/%73tate', undefined, 404, TEXT, 'Not found'],
    ['GET', '/shutdown', undefined, 404, TEXT, 'Not found'],
    ['GET', '/reload', undefined, 404, TEXT, 'Not found'],
    ['GET', '/eval', undefined, 404, TEXT, 'Not found'],
    ['HEAD', '/eval/pending', undefined, 404, TEXT, ''],
    ['HEAD', '/api/components', undefined, 404, TEXT, ''],
    ['GET', '/eval/pending', undefined, 204, TEXT, ''],
    ['POST', '/eval/pending', '{}', 404, TEXT, 'Not found'],
    ['GET', '/eval/abc/result', undefined, 404, TEXT, 'Not found'],
    ['POST', '/eval/abc', '{}', 404, TEXT, 'Not found'],
    ['POST', '/eval/pending/result', '{}', 204, TEXT, ''],
    ['GET', '/eval/', undefined, 404, JSON_TYPE, '{"error":"no such job"}'],
    ['GET', '/console/', undefined, 404, TEXT, 'Not found'],
    ['GET', '/glb/', undefined, 404, TEXT, 'Not found'],
    ['GET', '/chip-glb', undefined, 404, TEXT, 'Not found'],
    ['GET', '/chip-glb/part.step', undefined, 404, TEXT, 'Not found'],
    ['GET', '/api/components', undefined, 200, JSON_TYPE, '[]'],
    ['POST', '/api/components', '{}', 204, TEXT, ''],
    ['GET', '/api/walkthrough', undefined, 200, JSON_TYPE, '{"active":false}'],
    ['DELETE', '/api/camera-command', undefined, 200, JSON_TYPE, 'null'],
    ['POST', '/api/toggle-component', '{"name":""}', 400, JSON_TYPE, '{"error":"missing name"}'],
    ['POST', '/eval', '{"code":""}', 400, JSON_TYPE, '{"error":"missing code"}'],
    ['GET', '/console?since=5', undefined, 200, JSON_TYPE, '{"messages":[],"next_since":5}'],
  ];

  for (const [method, target, body, status, type, want] of rows) {
    test(`${method} ${target}`, async () => {
      const r = await request(srv.port, method, target, { body });
      assert.equal(r.status, status);
      // Content type first, then the three cross-origin headers, in order.
      assert.deepEqual(routeHeaders(r), [['Content-Type', type], ...CROSS_ORIGIN]);
      if (typeof want === 'function') want(r.body, fs.realpathSync(srv.proc.spawnargs[1]));
      else assert.equal(r.body, want);
    });
  }
});

describe('bodies and failed requests', () => {
  let srv;
  before(async () => { srv = await startTestServer(project()); });
  after(() => srv.stop());

  const take = async () => (await request(srv.port, 'GET', '/api/camera-command')).body;

  test('a body that is not JSON, or JSON that is no object, reads as {}', async () => {
    for (const body of ['hello', '[1,2]', '"text"', 'null', '']) {
      assert.equal((await request(srv.port, 'POST', '/api/tour', { body })).status, 204);
      assert.equal(await take(), '{"action":"start","type":"tour"}', `body ${JSON.stringify(body)}`);
    }
    // Keys of the wrong type count as absent.
    await request(srv.port, 'POST', '/api/set-view', { body: '{"view":3}' });
    assert.equal(await take(), '{"type":"set_view","view":"isometric"}');
    await request(srv.port, 'POST', '/api/toggle', { body: '{"name":"axes","value":"true"}' });
    assert.equal(await take(), '{"name":"axes","type":"toggle","value":true}');
  });

  test('a body that is not UTF-8 gets the empty 500 and one request error line', async () => {
    const before = srv.proc.stderrText.length;
    const r = await request(srv.port, 'POST', '/api/tour', { body: Buffer.from([0x7b, 0xff, 0x7d]) });
    assert.equal(r.status, 500);
    assert.equal(r.body, '');
    assert.deepEqual(routeHeaders(r), []);
    await sleep(50);
    const lines = srv.proc.stderrText.slice(before).split('\n').filter(Boolean);
    assert.equal(lines.length, 1);
    assert.match(lines[0], /^request error: .*UTF-8/);
    assert.equal(await take(), 'null', 'nothing was stored');
  });

  test('replies are never compressed, even when the client asks', async () => {
    const r = await request(srv.port, 'GET', '/state', { headers: { 'Accept-Encoding': 'gzip, deflate, br' } });
    assert.equal(r.headers['content-encoding'], undefined);
    assert.equal(JSON.parse(r.body).running, true);
  });

  test('text is returned as UTF-8 JSON, keys in byte order', async () => {
    await request(srv.port, 'POST', '/api/walkthrough-status', { body: '{"title":"Ünïcode ✓","active":true,"B":1}' });
    assert.equal((await request(srv.port, 'GET', '/api/walkthrough')).body, '{"B":1,"active":true,"title":"Ünïcode ✓"}');
  });
});

describe('who may talk to the server', () => {
  let srv;
  let proxied;
  before(async () => {
    srv = await startTestServer(project());
    proxied = await startTestServer(project('proxied'), { env: { ...process.env, VSCODE_PROXY_URI: 'https://{{port}}-ws.example.test/' } });
  });
  after(async () => { await srv.stop(); await proxied.stop(); });

  test('the access table: the token, the page\'s own files, Host and Origin', async () => {
    const own = `http://127.0.0.1:${srv.port}`;
    const T = srv.token;
    const wrong = T.replace(/.$/, (c) => (c === '0' ? '1' : '0'));
    // [method, target, token sent as the header (null: none), other headers, status]
    const cases = [
      ['GET', '/state', null, {}, 403],
      ['GET', '/state', wrong, {}, 403],
      ['GET', '/state', T.slice(1), {}, 403],
      ['GET', '/state', T, {}, 200],
      ['GET', `/state?brixel_token=${T}`, null, {}, 200],
      ['GET', `/console?since=0&brixel_token=${T}`, null, {}, 200],
      ['GET', `/state?brixel_token=${wrong}`, null, {}, 403],
      ['GET', `/state?brixel_token=${T}`, wrong, {}, 403],
      // side effects of plain GETs need it too
      ['GET', '/eval/pending', null, {}, 403],
      ['GET', '/api/camera-command', null, {}, 403],
      ['POST', '/shutdown', null, {}, 403],
      // project data
      ['GET', '/circuit.json', null, {}, 403],
      ['GET', '/glb/meta', null, {}, 403],
      ['GET', '/runframe/', null, {}, 403],
      ['GET', '/nowhere', null, {}, 403],
      ['GET', '/nowhere', T, {}, 404],
      // the page and its embedded files need none
      ['GET', '/', null, {}, 200],
      ['GET', '/?_cb=1', null, {}, 200],
      ['GET', '/index.html', null, {}, 200],
      ['GET', '/preview', null, {}, 200],
      ['GET', '/velk.css', null, {}, 200],
      ['GET', '/favicon.svg', null, {}, 200],
      ['GET', '/favicon.ico', null, {}, 200],
      ['GET', '/js/velk-3d-viewer.min.js', null, {}, 200],
      ['GET', '/js/tscircuit-alphabet.js', null, {}, 200],
      ['GET', '/js/environmentSpecular.env', null, { Origin: 'null' }, 200],
      // an opaque origin only with the token
      ['POST', '/eval', null, { Origin: 'null' }, 403],
      ['GET', '/state', null, { Origin: 'null' }, 403],
      ['GET', '/state', T, { Origin: 'null' }, 200],
      ['GET', `/state?brixel_token=${T}`, null, { Origin: 'null' }, 200],
      // the allowlists stay: a foreign Origin or Host is refused, token or not
      ['GET', '/state', T, { Origin: 'https://evil.example' }, 403],
      ['GET', '/state', T, { Origin: `http://127.0.0.1:${srv.port + 1}` }, 403],
      ['GET', '/', null, { Origin: 'https://evil.example' }, 403],
      ['GET', '/state', T, { Origin: own }, 200],
      ['GET', '/state', T, { Origin: `http://localhost:${srv.port}` }, 200],
      ['GET', '/state', T, { Host: `localhost:${srv.port}` }, 200],
      ['GET', '/state', T, { Host: '[::1]:1' }, 200],
      ['GET', '/state', T, { Host: 'evil.example' }, 403],
      ['GET', '/state', T, { Host: `127.0.0.1.evil.example:${srv.port}` }, 403],
      // a preflight carries no token
      ['OPTIONS', '/eval', null, { Origin: 'null', 'Access-Control-Request-Headers': 'x-brixel-token' }, 204],
      ['OPTIONS', '/eval', null, { Origin: 'https://evil.example' }, 403],
    ];
    for (const [method, target, token, headers, status] of cases) {
      const r = await request(srv.port, method, target, { headers, token });
      const what = `${method} ${target} token=${token === T ? 'right' : token === null ? 'none' : 'wrong'} ${JSON.stringify(headers)}`;
      assert.equal(r.status, status, what);
      if (status === 403) {
        assert.equal(r.body, 'Forbidden', what);
        assert.deepEqual(routeHeaders(r), [['Content-Type', TEXT], ...CROSS_ORIGIN], what);
      }
      if (status === 204) assert.deepEqual(routeHeaders(r), [['Content-Type', TEXT], ...CROSS_ORIGIN], what);
    }
  });

  test('a refused request has no effect', async () => {
    const queued = JSON.parse((await request(srv.port, 'POST', '/eval', { body: '{"code":"return 1"}' })).body).id;
    assert.equal((await request(srv.port, 'POST', '/eval', { body: '{"code":"return 2"}', headers: { Origin: 'https://evil.example' } })).status, 403);
    assert.equal((await request(srv.port, 'POST', '/eval', { body: '{"code":"return 3"}', token: null })).status, 403);
    assert.equal((await request(srv.port, 'GET', '/eval/pending', { token: null })).status, 403);
    assert.equal((await request(srv.port, 'OPTIONS', '/eval', { headers: { Origin: 'https://evil.example' } })).status, 403);
    const handed = await request(srv.port, 'GET', '/eval/pending');
    assert.deepEqual(JSON.parse(handed.body), { code: 'return 1', id: queued });
    assert.equal((await request(srv.port, 'GET', '/eval/pending')).status, 204);
  });

  test('a request without a Host header is served', async () => {
    const reply = await rawExchange(srv.port, `GET /state HTTP/1.0\r\nX-Brixel-Token: ${srv.token}\r\n\r\n`);
    assert.match(reply, /^HTTP\/1\.1 200 /);
  });

  test('the workspace proxy origin and host are accepted', async () => {
    const host = `${proxied.port}-ws.example.test`;
    assert.equal((await request(proxied.port, 'GET', '/state', { headers: { Origin: `https://${host}` } })).status, 200);
    assert.equal((await request(proxied.port, 'GET', '/state', { headers: { Host: host } })).status, 200);
    assert.equal((await request(proxied.port, 'GET', '/state', { headers: { Origin: 'https://1-ws.example.test' } })).status, 403);
  });
});

describe('concurrency', () => {
  let srv;
  before(async () => { srv = await startTestServer(project()); });
  after(() => srv.stop());

  test('stalled and idle connections do not hold up other requests', async () => {
    // One client stops halfway through its body; many more keep idle
    // keep-alive connections open, more than a small pool would have.
    const stalled = net.connect(srv.port, '127.0.0.1');
    stalled.write(`POST /eval HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Brixel-Token: ${srv.token}\r\nContent-Length: 100\r\n\r\n{"code":`);
    const idle = [];
    for (let i = 0; i < 24; i++) {
      const s = net.connect(srv.port, '127.0.0.1');
      s.write(`GET /state HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Brixel-Token: ${srv.token}\r\n\r\n`);
      idle.push(s);
    }
    await sleep(200);
    const replies = await Promise.all(Array.from({ length: 10 }, () => request(srv.port, 'GET', '/health')));
    for (const r of replies) assert.equal(r.status, 200);
    stalled.destroy();
    for (const s of idle) s.destroy();
  });

  test('a port in use fails the bind with its cause and no listening line', async () => {
    const { TEST_SERVER } = await import('../helpers/test_server.mjs');
    const { run } = await import('../helpers/run.mjs');
    const r = await run(TEST_SERVER, [srv.proc.spawnargs[1], String(srv.port), '1']);
    assert.equal(r.status, 1);
    assert.match(r.stderr, new RegExp(`failed to bind 127\\.0\\.0\\.1:${srv.port}: Address already in use`));
    assert.doesNotMatch(r.stderr, /listening/);
  });
});

describe('RunFrame proxy: what reaches tsci dev', () => {
  // A tsci dev that records the raw bytes of every connection and answers
  // each request once it has arrived whole.
  let upstream;
  const received = [];
  let srv;
  before(async () => {
    upstream = net.createServer((sock) => {
      const conn = { bytes: '' };
      received.push(conn);
      sock.on('data', (d) => {
        conn.bytes += d.toString('latin1');
        const head = conn.bytes.indexOf('\r\n\r\n');
        if (head < 0) return;
        const length = Number((conn.bytes.slice(0, head).match(/\r\ncontent-length: *(\d+)/i) || [0, 0])[1]);
        if (conn.bytes.length >= head + 4 + length) sock.end('HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok');
      });
      sock.on('error', () => {});
    });
    await new Promise((resolve) => upstream.listen(0, '127.0.0.1', resolve));
    srv = await startTestServer(project('proxy-board'), { tsciPort: upstream.address().port });
  });
  after(async () => {
    await srv.stop();
    upstream.close();
  });

  // What tsci dev got for one request sent as raw bytes to the proxy, with
  // the server's token as a header.
  async function forwarded(head, body = '') {
    received.length = 0;
    const reply = await rawExchange(srv.port,
      `${head}\r\nHost: 127.0.0.1\r\nX-Brixel-Token: ${srv.token}\r\nContent-Length: ${body.length}\r\n\r\n${body}`);
    await sleep(100);
    return { reply, upstream: received.map((c) => c.bytes) };
  }
  const headerLines = (bytes) => bytes.slice(0, bytes.indexOf('\r\n\r\n')).split('\r\n').slice(1);

  test('header values that would break tsci dev\'s request are dropped', async () => {
    // [incoming header lines, the Content-Type tsci dev must see]
    const rows = [
      [['Content-Type: application/json'], 'application/json'],
      // encoded CR LF (once an extra header and a whole second request):
      // header values are taken as sent, so it stays text in one header
      [['Content-Type: text/plain%0D%0AX-Evil: 1%0D%0A%0D%0AGET /smuggled HTTP/1.1%0D%0AHost: x'],
        'text/plain%0D%0AX-Evil: 1%0D%0A%0D%0AGET /smuggled HTTP/1.1%0D%0AHost: x'],
      [['Content-Type: text/plain%0AX-Evil: 1'], 'text/plain%0AX-Evil: 1'],
      [['Content-Type: text/plain%00X-Evil: 1'], 'text/plain%00X-Evil: 1'],
      // hop-by-hop headers and what Connection names never pass
      [['Connection: keep-alive, Content-Type', 'Content-Type: application/json'], 'application/octet-stream'],
      [['Connection: X-Mine', 'X-Mine: 1', 'Keep-Alive: timeout=1', 'Proxy-Authorization: Basic eA==', 'TE: trailers',
        'Trailer: X-T', 'Upgrade: websocket', 'Cookie: a=b', 'Authorization: x', 'Content-Type: text/csv'], 'text/csv'],
      // tsci dev's secret comes from the server alone, never from the sender
      [['X-Brixel-Tsci-Secret: forged', 'Content-Type: application/json'], 'application/json'],
    ];
    for (const [lines, type] of rows) {
      const got = await forwarded(`POST /runframe/api/files/upsert HTTP/1.1\r\n${lines.join('\r\n')}`, '{"a":1}');
      assert.match(got.reply, /^HTTP\/1\.1 200 /, lines.join(' | '));
      assert.equal(got.upstream.length, 1, lines.join(' | '));
      const bytes = got.upstream[0];
      assert.equal((bytes.match(/ HTTP\/1\.1\r\n/g) || []).length, 1, `one request: ${JSON.stringify(bytes)}`);
      assert.ok(bytes.startsWith('POST /api/files/upsert HTTP/1.1\r\n'), bytes);
      assert.ok(bytes.endsWith('\r\n\r\n{"a":1}'), JSON.stringify(bytes));
      const names = headerLines(bytes).map((l) => l.slice(0, l.indexOf(':')).toLowerCase()).sort();
      assert.deepEqual(names, ['accept', 'accept-encoding', 'content-length', 'content-type', 'host', 'x-brixel-tsci-secret'],
        JSON.stringify(bytes));
      assert.ok(headerLines(bytes).includes(`Content-Type: ${type}`), JSON.stringify(bytes));
      assert.match(bytes, /\r\nX-Brixel-Tsci-Secret: [0-9a-f]{32}\r\n/, JSON.stringify(bytes));
    }
  });

  test('a target holding a control character is refused before tsci dev', async () => {
    for (const target of ['/runframe/api/a\rX-Evil: 1', '/runframe/api/a\x01b', '/runframe/api/a\x7fb']) {
      const got = await forwarded(`GET ${target} HTTP/1.1`);
      assert.match(got.reply, /^HTTP\/1\.1 400 /, JSON.stringify(target));
      assert.deepEqual(got.upstream, [], JSON.stringify(target));
    }
    const fine = await forwarded('GET /runframe/api/files/get?file_path=a%0D%0Ab HTTP/1.1');
    assert.ok(fine.upstream[0].startsWith('GET /api/files/get?file_path=a%0D%0Ab HTTP/1.1\r\n'), fine.upstream[0]);
  });

  test('a file API path that leaves the project is refused before tsci dev', async () => {
    // [request head, body, status]
    const json = 'Content-Type: application/json';
    const rows = [
      ['POST /runframe/api/files/upsert HTTP/1.1\r\nContent-Type: text/plain; application/json', '{"file_path":"../x.tsx","text_content":"1"}', 400],
      [`POST /runframe/api/files/upsert HTTP/1.1\r\n${json}`, '{"file_path":"/home/x/.bashrc","text_content":"1"}', 400],
      [`POST /runframe/api/files/upsert HTTP/1.1\r\n${json}`, '{"file_path":"lib\\\\..\\\\..\\\\x","text_content":"1"}', 400],
      [`POST /runframe/api/files/delete HTTP/1.1\r\n${json}`, '{"file_path":"lib/../../x"}', 400],
      [`POST /runframe/api/events/create HTTP/1.1\r\n${json}`, '{"event_type":"FILE_DELETED","file_path":"../x"}', 400],
      ['POST /runframe/api/files/delete?file_path=..%2Fx HTTP/1.1', '', 400],
      ['POST /runframe/api/files/upsert-multipart HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=b', '--b--', 400],
      [`POST /runframe/api/files/upsert HTTP/1.1\r\n${json}`, '{"file_path":"lib/index.tsx","text_content":"1"}', 200],
      ['GET /runframe/api/files/get?file_path=lib%2Findex.tsx HTTP/1.1', '', 200],
    ];
    for (const [head, body, status] of rows) {
      const got = await forwarded(head, body);
      assert.match(got.reply, new RegExp(`^HTTP/1\\.1 ${status} `), `${head} ${body}`);
      assert.equal(got.upstream.length, status === 200 ? 1 : 0, `${head} ${body}`);
    }
  });

  test('the access token never reaches tsci dev', async () => {
    // the header is left out by the header test above; the query loses it here
    const rows = [
      [`/runframe/api/files/get?file_path=lib/index.tsx&brixel_token=${srv.token}`, '/api/files/get?file_path=lib/index.tsx'],
      [`/runframe/api/files/list?brixel_token=${srv.token}`, '/api/files/list'],
      [`/runframe/x?brixel_token=${srv.token}&a=1&brixel_token=other`, '/x?a=1'],
      // the path goes out resolved, the query as sent
      [`/runframe/x/..//%61pi/./files/list?brixel_token=${srv.token}&a=%2e%2e/./b`, '/api/files/list?a=%2e%2e/./b'],
    ];
    for (const [target, want] of rows) {
      const got = await forwarded(`GET ${target} HTTP/1.1`);
      assert.match(got.reply, /^HTTP\/1\.1 200 /, target);
      assert.ok(got.upstream[0].startsWith(`GET ${want} HTTP/1.1\r\n`), got.upstream[0]);
      assert.ok(!got.upstream[0].includes(srv.token), got.upstream[0]);
    }
  });
});
