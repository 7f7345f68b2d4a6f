// The embedded page and assets, the shell override, build outputs and the
// project's JSON documents, over real HTTP.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import zlib from 'node:zlib';

import { stopAll, tempDir } from '../helpers/run.mjs';
import { ASSETS, CROSS_ORIGIN, FIXTURE, NO_REFERRER, NO_STORE, PROJECT_FILE, copyProject, request, routeHeaders, startServer } from '../helpers/served.mjs';
import { request as rawRequest } from '../helpers/test_server.mjs';

after(stopAll);

const asset = (name) => fs.readFileSync(path.join(ASSETS, name));

// The viewer page may run its own inline scripts alone, by their digests,
// and talk to its own server alone.
function pagePolicy(html) {
  const digests = [...new Set([...String(html).matchAll(/<script>([\s\S]*?)<\/script>/g)]
    .map((m) => `'sha256-${crypto.createHash('sha256').update(m[1]).digest('base64')}'`))];
  return [['content-security-policy', ["default-src 'self' data: blob:; script-src 'self' blob: 'unsafe-eval'", ...digests].join(' ')
    + "; style-src 'self' 'unsafe-inline'"]];
}
const PAGE_POLICY = pagePolicy(asset('index.html'));
const NO_SCRIPT_POLICY = [['content-security-policy', "default-src 'none'; img-src 'self' data:; style-src 'unsafe-inline'"]];

describe('embedded assets', () => {
  let server;
  before(async () => { server = await startServer(copyProject()); });
  after(() => server.stop());

  // [route, file, type, cache headers, page headers]
  const cases = [
    ['/', 'index.html', 'text/html; charset=utf-8', NO_STORE, [...NO_REFERRER, ...PAGE_POLICY]],
    ['/index.html', 'index.html', 'text/html; charset=utf-8', NO_STORE, [...NO_REFERRER, ...PAGE_POLICY]],
    ['/velk.css', 'velk.css', 'text/css; charset=utf-8', []],
    ['/favicon.svg', 'favicon.svg', 'image/svg+xml', []],
    ['/favicon.ico', 'favicon.svg', 'image/svg+xml', []],
    ['/js/velk-3d-viewer.min.js', 'js/velk-3d-viewer.min.js', 'application/javascript; charset=utf-8', NO_STORE],
    ['/js/tscircuit-alphabet.js', 'js/tscircuit-alphabet.js', 'application/javascript; charset=utf-8', NO_STORE],
    ['/js/environmentSpecular.env', 'js/environmentSpecular.env', 'application/octet-stream', NO_STORE],
    ['/preview', 'preview.html', 'text/html; charset=utf-8', [['cache-control', 'no-cache']], [...NO_REFERRER, ...NO_SCRIPT_POLICY]],
    ['/preview/', 'preview.html', 'text/html; charset=utf-8', [['cache-control', 'no-cache']], [...NO_REFERRER, ...NO_SCRIPT_POLICY]],
  ];

  test('each route answers its file with its type, cache and cross-origin headers', async () => {
    for (const [route, file, type, cache, page = []] of cases) {
      const reply = await request(server.port, 'GET', route, { token: null });
      assert.equal(reply.status, 200, route);
      assert.deepEqual(routeHeaders(reply), [['content-type', type], ...cache, ...page, ...CROSS_ORIGIN], route);
      assert.ok(reply.body.equals(asset(file)), `${route} serves ${file} byte for byte`);
    }
  });

  test('every method but OPTIONS answers like GET, and the query is ignored', async () => {
    // Without a body: these routes need no token and take none.
    for (const method of ['POST', 'PUT', 'DELETE', 'PATCH']) {
      const reply = await request(server.port, method, '/velk.css?v=3', { body: '' });
      assert.equal(reply.status, 200, method);
      assert.ok(reply.body.equals(asset('velk.css')), method);
    }
    assert.equal((await request(server.port, 'POST', '/velk.css', { body: '{}' })).status, 413);
    const head = await request(server.port, 'HEAD', '/favicon.svg');
    assert.equal(head.status, 200);
    assert.equal(head.body.length, 0);
  });

  test('clients that take gzip get the page, style sheet and scripts compressed at build time', async () => {
    const compressed = new Set(['index.html', 'velk.css', 'js/velk-3d-viewer.min.js', 'js/tscircuit-alphabet.js']);
    const ENCODED = [['content-encoding', 'gzip'], ['vary', 'Accept-Encoding']];
    const accepts = [
      ['gzip, deflate, br, zstd', true],
      ['br;q=1, gzip;q=0.5', true],
      ['*', true],
      ['gzip;q=0, br', false],
      ['identity', false],
      [undefined, false],
    ];
    for (const [accept, takesGzip] of accepts) {
      for (const [route, file, type, cache, page = []] of cases) {
        const reply = await request(server.port, 'GET', route, { headers: accept === undefined ? {} : { 'Accept-Encoding': accept } });
        const gzip = takesGzip && compressed.has(file);
        const where = `${route} with Accept-Encoding ${accept}`;
        assert.equal(reply.status, 200, where);
        assert.deepEqual(routeHeaders(reply), [['content-type', type], ...cache, ...(gzip ? ENCODED : []), ...page, ...CROSS_ORIGIN], where);
        const body = gzip ? zlib.gunzipSync(reply.body) : reply.body;
        assert.ok(body.equals(asset(file)), `${where} decodes to ${file} byte for byte`);
        if (gzip) assert.ok(reply.body.length < asset(file).length, `${where} is compressed`);
      }
    }
  });

  test('the no-script page opened with the token holds its images, not the token', async () => {
    const page = await request(server.port, 'GET', `/preview?brixel_token=${server.token}`, { token: null });
    assert.equal(page.status, 200);
    assert.deepEqual(routeHeaders(page), [['content-type', 'text/html; charset=utf-8'], ['cache-control', 'no-cache'],
      ...NO_REFERRER, ...NO_SCRIPT_POLICY, ...CROSS_ORIGIN]);
    assert.ok(!page.text.includes(server.token));
    const built = (f) => fs.readFileSync(path.join(FIXTURE, 'dist/lib/index', f)).toString('base64');
    const refs = [...page.text.matchAll(/src="([^"]+)"/g)].map((m) => m[1]);
    assert.deepEqual(refs, [
      `data:image/png;base64,${built('3d.png')}`,
      `data:image/svg+xml;base64,${built('pcb.svg')}`,
      `data:image/svg+xml;base64,${built('schematic.svg')}`,
    ]);
    // a wrong token gets the page as it is, whose images are refused
    const plain = await request(server.port, 'GET', '/preview?brixel_token=nope', { token: null });
    assert.ok(plain.body.equals(asset('preview.html')));
    assert.equal((await request(server.port, 'GET', '/3d.png', { token: null })).status, 403);
  });

  test('near misses are no routes', async () => {
    for (const route of ['/index.html/', '/velk.css/', '/js/', '/js/other.js', '/favicon.png', '/preview//']) {
      const reply = await request(server.port, 'GET', route);
      assert.equal(reply.status, 404, route);
      assert.equal(reply.text, 'Not found', route);
    }
  });
});

describe('BRIXEL_SHELL_PATH', () => {
  test('a readable UTF-8 file replaces the page, read anew on every request', async () => {
    const dir = tempDir();
    const shell = path.join(dir, 'shell.html');
    fs.writeFileSync(shell, '<!doctype html><title>dev page ✓</title>');
    const server = await startServer(copyProject(), { env: { BRIXEL_SHELL_PATH: shell } });
    try {
      let reply = await request(server.port, 'GET', '/');
      assert.equal(reply.status, 200);
      assert.equal(reply.text, '<!doctype html><title>dev page ✓</title>');
      const policy = pagePolicy('');
      assert.deepEqual(routeHeaders(reply), [['content-type', 'text/html; charset=utf-8'], ...NO_STORE, ...NO_REFERRER, ...policy, ...CROSS_ORIGIN]);
      // sent as it is, whatever the client takes
      reply = await request(server.port, 'GET', '/', { headers: { 'Accept-Encoding': 'gzip' } });
      assert.equal(reply.text, '<!doctype html><title>dev page ✓</title>');
      assert.deepEqual(routeHeaders(reply), [['content-type', 'text/html; charset=utf-8'], ...NO_STORE, ...NO_REFERRER, ...policy, ...CROSS_ORIGIN]);

      // its own inline scripts are allowed, by their digests
      fs.writeFileSync(shell, 'second version<script>go(1)</script>');
      reply = await request(server.port, 'GET', '/index.html');
      assert.equal(reply.text, 'second version<script>go(1)</script>');
      assert.deepEqual(reply.headers.filter(([n]) => n === 'content-security-policy'), pagePolicy('<script>go(1)</script>'));

      // Not UTF-8, then missing: the embedded page, silently.
      fs.writeFileSync(shell, Buffer.from([0x3c, 0xff, 0xfe, 0x3e]));
      reply = await request(server.port, 'GET', '/');
      assert.equal(reply.status, 200);
      assert.ok(reply.body.equals(asset('index.html')));
      fs.rmSync(shell);
      assert.ok((await request(server.port, 'GET', '/')).body.equals(asset('index.html')));

      // Only the shell is replaced.
      assert.ok((await request(server.port, 'GET', '/velk.css')).body.equals(asset('velk.css')));
      assert.doesNotMatch(server.child.output, /request error/);
    } finally {
      await server.stop();
    }
  });

  test('an empty value serves the embedded page', async () => {
    const server = await startServer(copyProject(), { env: { BRIXEL_SHELL_PATH: '' } });
    try {
      const reply = await request(server.port, 'GET', '/');
      assert.equal(reply.status, 200);
      assert.ok(reply.body.equals(asset('index.html')));
    } finally {
      await server.stop();
    }
  });
});

describe('build outputs and JSON documents', () => {
  let server;
  let project;
  before(async () => {
    project = copyProject();
    server = await startServer(project);
  });
  after(() => server.stop());

  const outputs = [
    ['/pcb.svg', 'pcb.svg', 'image/svg+xml', 'PCB SVG not built yet — run `bunx tsci build lib/index.tsx --svgs`'],
    ['/schematic.svg', 'schematic.svg', 'image/svg+xml', 'Schematic SVG not built yet — run `bunx tsci build lib/index.tsx --svgs`'],
    ['/pcb.png', 'pcb.png', 'image/png', 'pcb.png not built yet — run `bunx tsci build lib/index.tsx --pcb-png`'],
    ['/3d.png', '3d.png', 'image/png', '3d.png not built yet — run `bunx tsci build lib/index.tsx --3d-png`'],
  ];
  const built = (name) => path.join(project, 'dist', 'lib', 'index', name);

  test('built files are served from disk with no-cache, any query, any method', async () => {
    for (const [route, file, type] of outputs) {
      for (const [method, target] of [['GET', route], ['POST', `${route}?t=123`]]) {
        const reply = await request(server.port, method, target);
        assert.equal(reply.status, 200, target);
        assert.deepEqual(routeHeaders(reply), [['content-type', type], ['cache-control', 'no-cache'], ...PROJECT_FILE, ...CROSS_ORIGIN]);
        assert.ok(reply.body.equals(fs.readFileSync(built(file))), target);
      }
    }
    // A rebuild shows at once.
    fs.writeFileSync(built('pcb.svg'), '<svg>new</svg>');
    assert.equal((await request(server.port, 'GET', '/pcb.svg')).text, '<svg>new</svg>');

    // Rewritten in place with the same size, dated an hour back (a file the
    // server may keep) or just now: every request gets the current bytes,
    // and bytes that are not UTF-8 the 404, even after the file was served.
    const rewrites = [
      ['<svg>one</svg>', true, 200],
      ['<svg>two</svg>', true, 200],
      ['<svg>\xff\xffo</svg>', true, 404],
      ['<svg>six</svg>', false, 200],
      ['<svg>\xff\xffx</svg>', false, 404],
    ];
    const anHourAgo = Date.now() / 1000 - 3600;
    for (const [i, [text, old, status]] of rewrites.entries()) {
      const bytes = Buffer.from(text, 'latin1');
      fs.writeFileSync(built('pcb.svg'), bytes);
      if (old) fs.utimesSync(built('pcb.svg'), anHourAgo + i, anHourAgo + i);
      for (let n = 0; n < 2; n += 1) {
        const reply = await request(server.port, 'GET', '/pcb.svg');
        assert.equal(reply.status, status, text);
        if (status === 200) assert.ok(reply.body.equals(bytes), text);
      }
    }
  });

  test('JSON documents are sent unchanged, valid or not', async () => {
    const circuit = await request(server.port, 'GET', '/circuit.json');
    assert.equal(circuit.status, 200);
    assert.deepEqual(routeHeaders(circuit), [['content-type', 'application/json'], ...PROJECT_FILE, ...CROSS_ORIGIN]);
    assert.ok(circuit.body.equals(fs.readFileSync(built('circuit.json'))));

    fs.writeFileSync(path.join(project, 'walkthrough.json'), '{"steps": [ not json');
    const walk = await request(server.port, 'GET', '/walkthrough.json?x');
    assert.equal(walk.status, 200);
    assert.equal(walk.text, '{"steps": [ not json');
    assert.deepEqual(routeHeaders(walk), [['content-type', 'application/json'], ...PROJECT_FILE, ...CROSS_ORIGIN]);
  });

  test('missing or unreadable files answer their 404 texts', async () => {
    fs.writeFileSync(built('schematic.svg'), Buffer.from([0x3c, 0x73, 0xff, 0x3e]));  // not UTF-8
    fs.rmSync(built('pcb.svg'));
    fs.rmSync(built('pcb.png'));
    fs.rmSync(built('3d.png'));
    for (const [route, , , missing] of outputs) {
      const reply = await request(server.port, 'GET', route);
      assert.equal(reply.status, 404, route);
      assert.equal(reply.text, missing);
      assert.deepEqual(routeHeaders(reply), [['content-type', 'text/plain; charset=UTF-8'], ...CROSS_ORIGIN]);
    }
    fs.rmSync(built('circuit.json'));
    fs.rmSync(path.join(project, 'walkthrough.json'), { force: true });
    for (const [route, text] of [
      ['/circuit.json', '{"error":"circuit.json not built"}'],
      ['/walkthrough.json', '{"error":"no project walkthrough.json"}'],
    ]) {
      const reply = await request(server.port, 'GET', route);
      assert.equal(reply.status, 404);
      assert.equal(reply.text, text);
      assert.deepEqual(routeHeaders(reply), [['content-type', 'application/json'], ...CROSS_ORIGIN]);
    }
  });
});

describe('project files that are not plain files', () => {
  let server;
  let project;
  before(async () => {
    project = copyProject();
    server = await startServer(project, { textureResolution: 1024 });
  });
  after(() => server.stop());

  // A FIFO would hold a blocking open until someone writes; /dev/zero never ends.
  const kinds = [
    ['FIFO', (file) => execFileSync('mkfifo', [file])],
    ['link to /dev/zero', (file) => fs.symlinkSync('/dev/zero', file)],
    ['directory', (file) => fs.mkdirSync(file)],
    ['sparse 300 MiB file', (file) => { fs.writeFileSync(file, ''); fs.truncateSync(file, 300 * 2 ** 20); }],
  ];
  const PCB_MISSING = 'PCB SVG not built yet — run `bunx tsci build lib/index.tsx --svgs`';
  // [file, route, status, body (null: any), 'streamed' for a file sent however large]
  const files = [
    ['dist/lib/index/circuit.json', '/circuit.json', 404, '{"error":"circuit.json not built"}'],
    ['walkthrough.json', '/walkthrough.json', 404, '{"error":"no project walkthrough.json"}'],
    ['dist/lib/index/pcb.svg', '/pcb.svg', 404, PCB_MISSING],
    ['lib/index.tsx', '/chip-footprint/U1', 404, '{"error":"unknown refdes"}'],
    ['dist/lib/index/3d.glb', '/glb', 404, 'GLB not built yet', 'streamed'],
    ['dist/lib/index/3d.glb', '/glb/meta', 200, '{"circuit_mtime":0,"mtime":0,"size":0}', 'streamed'],
    ['package.json', '/state', 200, null],
  ];

  test('each is refused at once while /state keeps answering', async () => {
    for (const [kind, make] of kinds) {
      const sparse = kind.startsWith('sparse');
      for (const file of new Set(files.map(([f]) => f))) {
        fs.rmSync(path.join(project, file), { recursive: true, force: true });
        make(path.join(project, file));
      }
      const asked = files.filter((row) => !(sparse && row[4] === 'streamed'));
      // More at once than the server has network threads.
      const get = (route) => rawRequest(server.port, 'GET', route, { timeoutMs: 60000 });
      const [state, ...replies] = await Promise.all([get('/state'), ...asked.flatMap((row) => [0, 1, 2].map(() => get(row[1])))]);
      assert.equal(state.status, 200, kind);
      assert.equal(JSON.parse(state.body).project_name, path.basename(project), `${kind}: package.json unread`);
      for (const [i, reply] of replies.entries()) {
        const [file, route, status, body] = asked[Math.floor(i / 3)];
        const where = `${route} with ${file} a ${kind}`;
        assert.equal(reply.status, status, where);
        if (body !== null) assert.equal(reply.body, body, where);
      }
    }
    assert.doesNotMatch(server.child.output, /request error/);
  });
});
