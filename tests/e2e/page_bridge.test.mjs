// The page bridge in headless Chromium against the real preview server: the
// evaluation queue with its result conversions, the page globals and the
// viewer library's surface, console forwarding, and the offline banner.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { waitForPage } from '../helpers/browser.mjs';
import { openBoardSession, waitForBoard, SMALL_VIEWPORT } from '../helpers/page_checks.mjs';
import { evalInPage } from '../helpers/page_server.mjs';

let server;
let page;
let close;
before(async () => ({ server, page, close } = await openBoardSession({ viewport: SMALL_VIEWPORT })));
after(() => close && close());

test('the page loads the board with no page errors', async () => {
  assert.deepEqual(page.errors.map((e) => e.stack || String(e)), []);
  const loaded = page.consoleLines.find((l) => l.includes('[3d] GLB loaded'));
  assert.match(loaded, /\[3d\] GLB loaded, components=\d+/);
  const pill = await page.textContent('#glb-pill');
  assert.match(pill, /^GLB: \S/);
  assert.notEqual(pill, 'GLB: missing');
});

test('brixel eval runs snippets as async bodies and converts their results', async () => {
  const cases = [
    ['return 1 + 2', 3],
    ['const x = 1;', null],
    ['return undefined', null],
    ['return new Map([[1, 2]])', {}],
    ['return Promise.resolve(7)', 7],
    ['return await new Promise((r) => setTimeout(() => r("late"), 300))', 'late'],
    ['return { a: undefined, b: NaN, c: [1, undefined] }', { b: null, c: [1, null] }],
    ['const o = {}; o.self = o; return o', '[object Object]'],
    ['return () => 1', '() => 1'],
    ['return 10n', '10'],
    ['return { toJSON() { return "custom"; } }', 'custom'],
    ['throw "bare text"', { error: 'bare text' }],
  ];
  for (const [code, want] of cases) {
    assert.deepEqual(await evalInPage(server, code), want, code);
  }
  const thrown = await evalInPage(server, 'throw new Error("boom")');
  assert.equal(thrown.error, 'boom');
  assert.match(thrown.stack, /Error: boom/);
  const syntax = await evalInPage(server, 'return (');
  assert.equal(typeof syntax.error, 'string');
  assert.ok(syntax.error.length > 0);
  assert.deepEqual(Object.keys(syntax).sort(), ['error', 'stack']);
});

test('globals, window API and the viewer library are as the snippets expect', async () => {
  const got = await evalInPage(server, `return {
    componentMap: componentMap instanceof Map,
    traceNets: Array.isArray(_traceNets),
    traceMeshes: _traceMeshes instanceof Map,
    onWindow: ['componentMap', '_traceNets', '_traceMeshes'].filter((n) => Object.prototype.hasOwnProperty.call(window, n)),
    viewer: window.viewer === viewer && viewer !== null && typeof viewer.getScene === 'function',
    keys: Object.keys(Velk3DViewer).sort(),
    babylon: Object.keys(Velk3DViewer.BABYLON).sort(),
    noAnimation: Velk3DViewer.BABYLON.Animation === undefined,
    functions: ['bridgeFetch', 'bridgeFail', 'toast', 'setGlbPill', 'setView', 'setGround', 'setWireframe', 'setAxes',
      'setOrtho', 'postToggle', 'switchTab', 'applyPanelHash', 'makeDraggable', 'registerFloatingHud',
      'groundTransparencyPct', 'loadCurrentGlb', 'postComponentList'].filter((n) => typeof window[n] !== 'function'),
    hidden: ['comp-overlay', 'trace-overlay', 'measure-bar', 'walkthrough-bar'].map((id) => document.getElementById(id).style.display),
    elements: ['tb-trace', 'trace-overlay', 'toast', 'global-tooltip', 'viewer-wrap'].filter((id) => !document.getElementById(id)),
    ground: groundTransparencyPct(),
  }`);
  assert.deepEqual(got, {
    componentMap: true,
    traceNets: true,
    traceMeshes: true,
    onWindow: [],
    viewer: true,
    keys: ['BABYLON', 'addLaserEtch', 'earcut', 'init', 'rotateYUpToZUp'],
    babylon: ['Color3', 'Color4', 'DynamicTexture', 'GlowLayer', 'HighlightLayer', 'Matrix', 'Mesh', 'MeshBuilder',
      'PBRMaterial', 'Quaternion', 'SceneLoader', 'StandardMaterial', 'TransformNode', 'Vector3', 'VertexData'],
    noAnimation: true,
    functions: [],
    hidden: ['none', 'none', 'none', 'none'],
    elements: [],
    ground: 65,
  });
});

test('the served page keeps the texts the static export and proxies rely on', async () => {
  const html = await (await fetch(server.url)).text();
  const count = (needle) => html.split(needle).length - 1;
  assert.equal(count("'glb?t='"), 1);
  assert.equal(count('<head>'), 1);
  // Requests go relative to the page; the folder reveal is the one absolute path.
  const absolute = [...html.matchAll(/\b(?:fetch|bridgeFetch)\(\s*(['"`])\/([^'"`]*)\1/g)].map((m) => '/' + m[2]);
  assert.deepEqual(absolute, ['/api/reveal-folder']);
  const blankLinks = [...html.matchAll(/<a\b[^>]*target="_blank"[^>]*>/g)].map((m) => m[0]);
  assert.ok(blankLinks.length > 0);
  for (const a of blankLinks) assert.match(a, /rel="noopener"/);
});

test('console output reaches the server in batches; console.debug stays local', async () => {
  await evalInPage(server, `
    console.log('fwd-log', { a: 1 });
    console.info('fwd-info');
    console.warn('fwd-warn');
    console.error(new Error('fwd-error'));
    console.debug('fwd-debug');
    console.log(undefined);
    return true`);
  let messages = [];
  const deadline = Date.now() + 15000;
  while (Date.now() < deadline) {
    messages = (await server.api('/console')).json.messages;
    if (messages.some((m) => m.text.startsWith('Error: fwd-error'))) break;
    await new Promise((r) => setTimeout(r, 200));
  }
  const find = (prefix) => messages.find((m) => m.text.startsWith(prefix));
  assert.deepEqual([find('fwd-log').level, find('fwd-log').text], ['log', 'fwd-log {"a":1}']);
  assert.equal(find('fwd-info').level, 'log');
  assert.equal(find('fwd-warn').level, 'warn');
  assert.equal(find('Error: fwd-error').level, 'error');
  assert.equal(messages.some((m) => m.text.includes('fwd-debug')), false);
  const i = messages.indexOf(find('fwd-log'));
  assert.deepEqual(messages.slice(i, i + 6).map((m) => m.text.split('\n')[0]),
    ['fwd-log {"a":1}', 'fwd-info', 'fwd-warn', 'Error: fwd-error', '']);
});

test('the token leaves the page\'s address: stacks, console lines and the address bar show none, and a reload still works', async () => {
  const clean = (what, text) => assert.ok(!String(text).includes(server.token), `${what}: ${text}`);
  clean('the address', page.url());
  clean('the address the page sees', await page.evaluate(() => location.href + ' ' + document.URL));
  const thrown = await evalInPage(server, 'throw new Error("boom")');
  assert.match(thrown.stack, /^Error: boom\n {4}at eval \(eval at /);
  clean('a thrown error\'s stack', thrown.stack);
  await evalInPage(server, `
    setTimeout(() => { null.late; }, 0);
    Promise.reject(new Error('token-rejected'));
    console.error(new Error('token-logged'));
    return true`);
  const wanted = ['token-rejected', 'token-logged', "reading 'late'"];
  let out = '';
  for (let i = 0; i < 75 && !wanted.every((w) => out.includes(w)); i++) {
    out = (await server.brixel(['console'])).stdout;
    await new Promise((r) => setTimeout(r, 200));
  }
  for (const w of wanted) assert.ok(out.includes(w), `${w} in\n${out}`);
  clean('the console ring', out);
  // The tab keeps the token for a reload of its own.
  page.consoleLines.length = 0;
  await page.reload();
  await waitForBoard(page);
  clean('the reloaded address', page.url());
  assert.deepEqual(await evalInPage(server, 'return 40 + 2'), 42);
  assert.deepEqual(await page.evaluate(() => ({ ...sessionStorage })), { 'brixel.token:/': server.token });
});

test('the offline banner appears when the server stops and counts failures', async () => {
  await server.stop();
  const first = await waitForPage(page, () => {
    const b = document.getElementById('bridge-fail-banner');
    const m = b && /^Rarezudad bridge offline — fetch failures \((\d+)\):/.exec(b.textContent);
    return m ? { n: Number(m[1]), text: b.textContent } : null;
  }, { timeoutMs: 10000 });
  assert.ok(first.n >= 1);
  assert.match(first.text, /\n {2}• eval\/pending: /);
  assert.match(first.text, /\nCORS missing\? Origin: http:\/\/127\.0\.0\.1:\d+ {2}Path: \/$/);
  await waitForPage(page, (n) => {
    const b = document.getElementById('bridge-fail-banner');
    const m = b && /fetch failures \((\d+)\)/.exec(b.textContent);
    return m && Number(m[1]) > n;
  }, { timeoutMs: 10000, arg: first.n });
  assert.equal(await page.evaluate(() => document.querySelectorAll('#bridge-fail-banner').length), 1);
});
