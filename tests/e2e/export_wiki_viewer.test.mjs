// The staged static viewer of `export-wiki --no-upload`, served by a plain
// static file server (no preview server anywhere) and opened in headless
// Chromium: the board loads, live-only routes never reach the network, and
// the static-export script's fetch answers and walkthrough autoplay.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { launchBrowser, openPage } from '../helpers/browser.mjs';
import { waitForBoard } from '../helpers/page_checks.mjs';
import { ROOT, brixel, isolatedEnv, sleep, stopAll, tempDir } from '../helpers/run.mjs';

const FIXTURE = path.join(ROOT, 'tests', 'fixtures', 'soic-blinker');
const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'application/javascript', '.css': 'text/css',
  '.svg': 'image/svg+xml', '.json': 'application/json', '.glb': 'model/gltf-binary',
};

// Serves a folder as plain files, plus pages held in memory; records every
// request as "<path> <status>".
function staticServer(root, pages) {
  const seen = [];
  const server = http.createServer((req, res) => {
    const urlPath = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const rel = urlPath === '/' ? 'index.html' : urlPath.slice(1);
    let body = pages[rel];
    const file = path.join(root, rel);
    if (body === undefined && file.startsWith(root + path.sep) && fs.existsSync(file) && fs.statSync(file).isFile()) {
      body = fs.readFileSync(file);
    }
    const status = body === undefined ? 404 : 200;
    seen.push(`${urlPath} ${status}`);
    res.writeHead(status, { 'Content-Type': TYPES[path.extname(rel)] || 'application/octet-stream' });
    res.end(body ?? 'not here');
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    server, seen, url: `http://127.0.0.1:${server.address().port}/`,
  })));
}

// A page with the exported head script and stand-ins of the walkthrough
// player, steered by its query: ready=<ms> fills WALKTHROUGH after that
// long (never: stays empty), throw=1 makes walkthroughStart throw.
const PROBE_BODY = `<script>
const q = new URLSearchParams(location.search);
window.calls = [];
function walkthroughStart() {
  calls.push(performance.now());
  if (q.get('throw') === '1') throw new Error('boom');
}
var WALKTHROUGH = [];
if (q.get('ready') !== 'never') setTimeout(() => WALKTHROUGH.push({ id: 'first' }), Number(q.get('ready') || 0));
</script>`;

let served;
let context;
before(async () => {
  const env = isolatedEnv();
  const dir = path.join(tempDir('brixel-wiki-view-'), 'soic-blinker');
  fs.cpSync(FIXTURE, dir, { recursive: true });
  const r = await brixel(['export-wiki', dir, '--slug', 'viewer', '--no-upload'], { env });
  assert.equal(r.status, 0, r.stderr);
  const staging = r.stdout.match(/^OK: staged bundle at (.*)$/m)[1];
  const page = fs.readFileSync(path.join(staging, 'index.html'), 'utf8');
  const start = page.indexOf('<head>') + 6;
  const script = page.slice(start, page.indexOf('</script>\n', start) + 10);
  served = await staticServer(staging, { 'probe.html': `<html><head>${script}</head><body>${PROBE_BODY}</body></html>` });
  context = await launchBrowser();
});
after(async () => {
  if (context) await context.close();
  if (served) served.server.close();
  await stopAll();
});

// A page of its own (openPage reuses the context's first one), with its
// errors and console lines collected the same way.
async function openFresh(url) {
  const page = await context.newPage();
  page.errors = [];
  page.consoleLines = [];
  page.on('pageerror', (err) => page.errors.push(err));
  page.on('console', (msg) => page.consoleLines.push(`${msg.type()}: ${msg.text()}`));
  await page.goto(url, { waitUntil: 'domcontentloaded' });
  return page;
}

const LIVE_ONLY = /^\/(state|rerun|console|glb\/meta|eval\/|api\/|runframe\/|chip-footprint\/)/;

test('the staged viewer loads the board from static files alone', async () => {
  const page = await openPage(context, served.url);
  const failed = [];
  page.on('requestfailed', (req) => failed.push(req.url()));
  await waitForBoard(page);
  await sleep(2500); // several rounds of the page's polls
  assert.deepEqual(page.errors.map(String), []);
  assert.equal(await page.evaluate(() => window.__BRIXEL_STATIC), true);
  const meshes = await page.evaluate(() => viewer.getScene().meshes.filter((m) => m.getTotalVertices() > 0).length);
  assert.ok(meshes >= 12, `only ${meshes} meshes`);
  assert.ok(served.seen.includes('/3d.glb 200'), served.seen.join('\n'));
  // The RunFrame tab's iframe is a navigation, not a fetch: the static host
  // answers it (404 here) and the hidden tab shows that.
  const live = served.seen.filter((l) => l !== '/runframe/ 404' && (LIVE_ONLY.test(l) || l.endsWith(' 404')));
  assert.deepEqual(live, []);
  assert.deepEqual(failed, []);
  await page.close();
});

test('fetch: the model metadata answered, live-only routes silenced, the rest to the network', async () => {
  const page = await openPage(context, served.url + '?autoplay=off');
  const cases = [
    // input, what comes back: meta (the fixed answer), 204, or net (the file server saw it)
    ['glb/meta', 'meta'], ['/glb/meta', 'meta'], ['glb/meta?x=1', 'net'],
    ['api/toggle-component', 204], ['api/tts', 204], ['/api/components', 204], ['api/eval/x', 204],
    ['api/walkthrough-status', 204], ['api/reload', 204], ['api/camera-command', 204],
    ['api/walkthrough', 'net'], ['api/set-view', 'net'],
    ['state', 204], ['/state', 204], ['statefile', 'net'], ['rerun', 204], ['console', 204],
    ['eval/pending', 204], ['runframe/index.html', 204], ['chip-footprint/U1', 204],
    ['http://127.0.0.1:8850/eval/pending', 204], ['https://wiki.example/state', 204],
    ['request:api/tts', 204], ['circuit.json', 'net'],
  ];
  for (const [input, want] of cases) {
    const before = served.seen.length;
    const got = await page.evaluate(async (i) => {
      const r = await fetch(i.startsWith('request:') ? new Request(i.slice(8)) : i);
      return { status: r.status, type: r.headers.get('content-type'), body: await r.text() };
    }, input);
    // The page's own requests go on meanwhile: look for this path only.
    const target = '/' + input.replace(/^request:/, '').replace(/^https?:\/\/[^/]*\//, '').replace(/^\//, '').split('?')[0];
    const reached = served.seen.slice(before).some((l) => l.startsWith(`${target} `));
    if (want === 'meta') {
      assert.deepEqual(got, { status: 200, type: 'application/json', body: '{"mtime":1,"size":0}' }, input);
      assert.equal(reached, false, input);
    } else if (want === 204) {
      assert.equal(got.status, 204, input);
      assert.equal(got.body, '', input);
      assert.equal(reached, false, input);
    } else {
      assert.equal(reached, true, `${input} never reached the file server`);
    }
  }
  await page.close();
});

test('autoplay starts the walkthrough once it is there, unless turned off', { timeout: 60000 }, async () => {
  const variants = {
    soon: 'ready=0',
    late: 'ready=4000',
    off: 'ready=0&autoplay=off',
    never: 'ready=never',
    throws: 'ready=0&throw=1',
  };
  const pages = {};
  for (const [name, query] of Object.entries(variants)) {
    pages[name] = await openFresh(`${served.url}probe.html?${query}`);
  }
  await sleep(9000); // past the last check, 7.8 s after the script ran
  const calls = {};
  for (const [name, page] of Object.entries(pages)) calls[name] = await page.evaluate(() => calls);

  assert.equal(calls.soon.length, 1);
  assert.ok(calls.soon[0] >= 1950 && calls.soon[0] < 3500, `started at ${calls.soon[0]} ms`);
  assert.equal(calls.late.length, 1);
  assert.ok(calls.late[0] >= 4000, `started at ${calls.late[0]} ms`);
  assert.deepEqual(calls.off, []);
  assert.deepEqual(calls.never, []);
  assert.equal(calls.throws.length, 1, 'a throwing start is not retried');
  assert.ok(pages.throws.consoleLines.some((l) => l.startsWith('warning: [autoplay] walkthroughStart threw')),
    pages.throws.consoleLines.join('\n'));
  for (const page of Object.values(pages)) assert.deepEqual(page.errors.map(String), []);
});
