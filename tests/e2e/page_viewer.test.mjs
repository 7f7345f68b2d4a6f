// The viewer host and toolbar in headless Chromium against the real preview
// server: the 3D view shows the board, hash tabs, toolbar keys that round-trip
// through the server's toggle route and mailbox, and `brixel view`.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { artifactPath, waitForPage } from '../helpers/browser.mjs';
import { openBoardSession, pngStats, waitForStill, waitForToast as toastShown } from '../helpers/page_checks.mjs';
import { VERSION } from '../helpers/run.mjs';

let server;
let context;
let page;
let close;
before(async () => ({ server, context, page, close } = await openBoardSession({ viewport: { width: 960, height: 600 } })));
after(() => close && close());

const waitForToast = (text) => toastShown(page, text);

async function waitForFlag(name, value) {
  const deadline = Date.now() + 10000;
  let flags;
  while (Date.now() < deadline) {
    flags = (await server.api('/state')).json.toolbar_flags;
    if (flags[name] === value) return flags;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.fail(`toolbar flag ${name} never became ${value}: ${JSON.stringify(flags)}`);
}

test('the 3D tab shows the board', async () => {
  // Wait for the one-off shadow pass that follows the framing.
  await waitForPage(page, () => {
    const map = viewer.getShadowGenerator().getShadowMap();
    return map.refreshRate === 0;
  }, { timeoutMs: 30000 });
  const png = await page.locator('#viewer-wrap').screenshot({ path: artifactPath('page-3d.png') });
  const stats = await pngStats(context, png);
  assert.ok(stats.colours > 40, `only ${stats.colours} colours in the 3D view`);
  assert.ok(stats.greenShare > 0.02, `hardly any solder-mask green (${stats.greenShare})`);
  const pose = await page.evaluate(() => {
    const cam = viewer.getCamera();
    return { alpha: cam.alpha, beta: cam.beta, ortho: cam.isOrthographic() };
  });
  assert.ok(Math.abs(pose.alpha - Math.PI / 4) < 1e-6 && Math.abs(pose.beta - Math.PI / 3) < 1e-6, JSON.stringify(pose));
  assert.equal(pose.ortho, false);
});

test('toolbar keys post their toggles and the change comes back through the mailbox', async () => {
  const cases = [
    // key, flag, new value, what the page shows afterwards
    ['g', 'ground', false, () => !document.getElementById('tb-ground').classList.contains('active') && groundTransparencyPct() === null],
    ['g', 'ground', true, () => document.getElementById('tb-ground').classList.contains('active') && groundTransparencyPct() === 65],
    ['w', 'wireframe', true, () => document.getElementById('tb-wireframe').classList.contains('active')
      && viewer.getScene().getMeshByName('Box0_primitive0').material.wireframe === true],
    ['x', 'axes', true, () => document.getElementById('tb-axes').classList.contains('active')
      && viewer.getScene().getMeshByName('axisX').isEnabled()],
    ['w', 'wireframe', false, () => !document.getElementById('tb-wireframe').classList.contains('active')],
  ];
  await page.click('#subjectName'); // keyboard focus on the page, not in an input
  for (const [key, flag, value, shown] of cases) {
    const cam0 = await page.evaluate(() => [viewer.getCamera().alpha, viewer.getCamera().radius]);
    await page.keyboard.press(key);
    await waitForFlag(flag, value);
    await waitForToast(`${flag}: ${value ? 'on' : 'off'}`);
    await waitForPage(page, shown, { timeoutMs: 10000 });
    const cam1 = await page.evaluate(() => [viewer.getCamera().alpha, viewer.getCamera().radius]);
    assert.deepEqual(cam1, cam0, `${key} moved the camera`);
  }
  // Keys belong to the 3D tab only. A later command's toast shows that the
  // page has taken the mailbox since, so an echo would have arrived.
  await page.click('.tab-primary[data-panel="pcb"]');
  await page.keyboard.press('w');
  await page.keyboard.press('c');
  assert.equal((await server.brixel(['view', 'front'])).status, 0);
  await waitForToast('view → front');
  assert.equal((await server.api('/state')).json.toolbar_flags.wireframe, false);
  assert.equal(await page.evaluate(() => document.getElementById('comp-overlay').style.display), 'none');
  await page.click('.tab-primary[data-panel="3d"]');
  await page.keyboard.press('c');
  assert.equal(await page.evaluate(() => document.getElementById('comp-overlay').style.display), 'flex');
  assert.equal(await page.evaluate(() => document.getElementById('tb-comp').classList.contains('active')), true);
});

test('a model reload keeps the wireframe the toolbar shows', async () => {
  await page.evaluate(() => setWireframe(true));
  try {
    await page.evaluate(() => loadCurrentGlb(true));
    const shown = await page.evaluate(() => ({
      marked: document.getElementById('tb-wireframe').classList.contains('active'),
      solid: viewer.getScene().meshes.filter((m) => m.material && m.getTotalVertices() > 0
        && !(Array.isArray(m.material.subMaterials) ? m.material.subMaterials : [m.material]).every((s) => !s || s.wireframe))
        .map((m) => m.name),
    }));
    assert.deepEqual(shown, { marked: true, solid: [] });
  } finally {
    await page.evaluate(() => setWireframe(false));
  }
});

test('model reloads add no per-frame callback', async () => {
  // Counted once the reload's framing has flown and the view is still, so
  // that no camera move's own callback is in the count.
  const observersAfterReload = async () => {
    await page.evaluate(() => loadCurrentGlb(true));
    await waitForStill(page);
    return page.evaluate(() => viewer.getScene().onBeforeRenderObservable.observers.length);
  };
  const first = await observersAfterReload();
  const later = [];
  for (let i = 0; i < 3; i++) later.push(await observersAfterReload());
  assert.deepEqual(later, [first, first, first]);
  // the one ground check still does its work after the reloads
  await page.evaluate(() => { viewer.getScene().getMeshByName('shadowGround').material.alpha = 1; viewer.requestFrame(); });
  await waitForPage(page, () => groundTransparencyPct() === 65, { timeoutMs: 10000 });
});

test('brixel view turns the camera and the page toasts it', async () => {
  const r = await server.brixel(['view', 'top']);
  assert.equal(r.status, 0, r.stderr);
  await waitForToast('view → top');
  const beta = await page.evaluate(() => viewer.getCamera().beta);
  assert.ok(Math.abs(beta - 0.01) < 1e-9, `beta ${beta}`);
  // A preset the page does not know (the client refuses one, the route
  // stores any) still toasts, and moves nothing.
  assert.equal((await server.api('/api/set-view', { method: 'POST', body: { view: 'sideways' } })).status, 204);
  await waitForToast('view → sideways');
  assert.ok(Math.abs((await page.evaluate(() => viewer.getCamera().beta)) - 0.01) < 1e-9);
});

test('camera and tour commands arrive through the mailbox', async () => {
  const before = await page.evaluate(() => ({ alpha: viewer.getCamera().alpha, radius: viewer.getCamera().radius }));
  assert.equal((await server.brixel(['camera', '--radius', '2'])).status, 0);
  await waitForToast('camera');
  const after = await page.evaluate(() => ({ alpha: viewer.getCamera().alpha, radius: viewer.getCamera().radius }));
  assert.equal(after.alpha, before.alpha);
  assert.ok(Math.abs(after.radius - 2 * before.radius) < 1e-6 * before.radius, JSON.stringify({ before, after }));

  assert.equal((await server.brixel(['camera', '--alpha', '0'])).status, 0);
  await waitForPage(page, () => viewer.getCamera().alpha === 0, { timeoutMs: 10000 });

  // Two starts leave one orbit running; stop ends it.
  for (const action of ['start', 'start']) assert.equal((await server.brixel(['tour', action])).status, 0);
  await waitForPage(page, () => viewer.getCamera().alpha > 0.1, { timeoutMs: 20000 });
  assert.equal((await server.brixel(['tour', 'stop'])).status, 0);
  await waitForPage(page, () => tourInterval === null, { timeoutMs: 10000 });
  const stopped = await page.evaluate(() => viewer.getCamera().alpha);
  // A later command that moves nothing shows the page kept polling, and the
  // camera stayed where the tour left it.
  const toggled = await server.api('/api/toggle', { method: 'POST', body: { name: 'measure', value: true } });
  assert.deepEqual(toggled.json, { name: 'measure', value: true });
  await waitForToast('measure: on');
  assert.equal(await page.evaluate(() => viewer.getCamera().alpha), stopped);
});

test('header, footer and help tooltips', async () => {
  const shell = await page.evaluate(() => ({
    subject: document.getElementById('subjectName').textContent,
    board: document.getElementById('tipBoard').textContent,
    version: document.getElementById('popVersion').textContent,
    footer: document.getElementById('tsci-footer').textContent,
    link: document.getElementById('tsci-foot-project').textContent,
    ground: document.getElementById('tsci-foot-ground').textContent,
    homes: ['/home/alice/boards/x', '/home/alice', '/srv/boards/x', '/home2/x'].map(shortHomePath),
    shortcut: document.getElementById('tb-ground').getAttribute('data-tooltip').endsWith('\n\nShortcut: G'),
  }));
  assert.equal(shell.subject, 'soic blinker');
  assert.equal(shell.board, 'soic blinker');
  assert.equal(shell.version, `v${VERSION}`);
  assert.equal(shell.link, 'soic blinker');
  assert.match(shell.footer, /^projectsoic blinker·/);
  assert.equal(shell.ground, 'ground: 65% transparent');
  assert.deepEqual(shell.homes, ['~/boards/x', '~', '/srv/boards/x', '/home2/x']);
  assert.equal(shell.shortcut, true);

  // Placement: below-right by default, flipped left near the right edge,
  // and never over the trigger when another candidate avoids it.
  const places = await page.evaluate(() => {
    const region = { left: 0, top: 0, right: 1000, bottom: 800 };
    return [
      tooltipPlacement(100, 100, 200, 50, region, null),
      tooltipPlacement(950, 100, 200, 50, region, null),
      tooltipPlacement(100, 100, 200, 50, region, { left: 90, top: 90, right: 400, bottom: 200 }),
    ];
  });
  assert.deepEqual(places, [{ x: 114, y: 114 }, { x: 736, y: 114 }, { x: 114, y: 36 }]);

  // Hovering a help text shows it in the one global tooltip.
  await page.hover('#tb-axes');
  await waitForPage(page, () => {
    const tip = document.getElementById('global-tooltip');
    return tip.classList.contains('visible') && tip.textContent.startsWith('Toggle origin axes\n');
  }, { timeoutMs: 10000 });
  await page.mouse.move(640, 700);
  await waitForPage(page, () => !document.getElementById('global-tooltip').classList.contains('visible'), { timeoutMs: 10000 });
});

test('viewer library: camera turns, projection, pinch limits, view cube layout, etch', async () => {
  const got = await page.evaluate(async () => {
    const cam = viewer.getCamera();
    const out = {};
    cam.setPinchZoomMultiplier(100);
    out.pinchHigh = cam.getPinchZoomMultiplier();
    cam.setPinchZoomMultiplier(0.1);
    out.pinchLow = cam.getPinchZoomMultiplier();
    cam.rotateToCubeAngle(0, 1, 0);
    cam.rotateToCubeAngle(1.5 * Math.PI, 1, 0); // the short way is -pi/2
    out.shortTurn = cam.alpha;
    cam.alpha = 5;
    viewer.goHome();
    out.home = [((cam.alpha % (2 * Math.PI)) + 2 * Math.PI) % (2 * Math.PI), cam.beta];
    viewer.setProjectionMode(true);
    viewer.setProjectionMode(true);
    out.ortho = [viewer.getProjectionMode(), cam.getCameraMode()];
    viewer.setProjectionMode(false);
    out.persp = viewer.getProjectionMode();
    const cube = viewer.getEngine().scenes[1].activeCamera;
    out.cubeViewport = [cube.viewport.width, cube.name];
    const etch = Velk3DViewer.addLaserEtch(viewer.getScene(), { topZ: 1, longSide: 10, shortSide: 4 });
    etch.computeWorldMatrix(true);
    const ext = etch.getBoundingInfo().boundingBox.extendSize;
    out.etch = [etch.name, etch.material.name, +(2 * ext.x).toFixed(4), +(2 * ext.y).toFixed(4), etch.position.z];
    etch.dispose();
    window.dispatchEvent(new CustomEvent('camera:change_view', { detail: { orientation: 'top' } }));
    return out;
  });
  assert.deepEqual(got.pinchHigh, 20);
  assert.deepEqual(got.pinchLow, 0.5);
  assert.ok(Math.abs(got.shortTurn + Math.PI / 2) < 1e-9, `alpha ${got.shortTurn}`);
  assert.ok(Math.abs(got.home[0] - Math.PI / 4) < 1e-9 && Math.abs(got.home[1] - Math.acos(1 / Math.sqrt(3))) < 1e-9, JSON.stringify(got.home));
  assert.deepEqual(got.ortho, ['orthographic', 1]);
  assert.equal(got.persp, 'perspective');
  assert.deepEqual(got.cubeViewport, [0.15, 'camera2']);
  assert.deepEqual(got.etch, ['laserEtch', 'etchMat', 8.5, 3.4, 1.00002]);
  await waitForPage(page, () => Math.abs(viewer.getCamera().beta) < 1e-6, { timeoutMs: 20000 });
});

test('the URL hash picks the tab; tab clicks leave the hash alone', async () => {
  const active = () => page.evaluate(() => ({
    panels: [...document.querySelectorAll('.panel.active')].map((p) => p.id),
    tabs: [...document.querySelectorAll('.tab-primary.active, .tab-secondary.active')].map((t) => t.dataset.panel),
  }));
  await page.evaluate(() => { location.hash = 'parts'; });
  await waitForPage(page, () => document.getElementById('panel-parts').classList.contains('active'));
  assert.deepEqual(await active(), { panels: ['panel-parts'], tabs: ['parts'] });
  await page.evaluate(() => new Promise((r) => {
    window.addEventListener('hashchange', () => setTimeout(r, 0), { once: true });
    location.hash = 'nonsense';
  }));
  assert.deepEqual(await active(), { panels: ['panel-parts'], tabs: ['parts'] });
  await page.click('.tab-secondary[data-panel="tsci-live"]');
  assert.deepEqual(await active(), { panels: ['panel-tsci-live'], tabs: ['tsci-live'] });
  assert.equal(await page.evaluate(() => location.hash), '#nonsense');

  // A fresh page opened on a hash starts there.
  const fresh = await context.newPage();
  fresh.errors = [];
  fresh.on('pageerror', (e) => fresh.errors.push(e));
  await fresh.goto(`${server.url}#schematic`, { waitUntil: 'domcontentloaded' });
  await waitForPage(fresh, () => document.getElementById('panel-schematic').classList.contains('active'));
  assert.equal(await fresh.evaluate(() => document.getElementById('panel-3d').classList.contains('active')), false);
  assert.deepEqual(fresh.errors, []);
  await fresh.close();
});
