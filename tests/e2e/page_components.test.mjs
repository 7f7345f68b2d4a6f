// The component model, visibility, the Components panel, selection and
// highlight in headless Chromium, on the real tscircuit build of the
// soic-blinker board, driven through the real clients where one exists.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { saveArtifact, waitForPage } from '../helpers/browser.mjs';
import { openBoardSession, setVisibilitySettled, waitForToast } from '../helpers/page_checks.mjs';

let server;
let page;
let close;
before(async () => ({ server, page, close } = await openBoardSession({ viewport: { width: 800, height: 500 } })));
after(() => close && close());

// Page-side commands wait on the page, which SwiftShader keeps busy.
const WAIT = ['--timeout-secs', '30'];

// Material alpha per mesh of every component.
function looks() {
  return page.evaluate(() => Object.fromEntries([...componentMap].map(([name, e]) => [name,
    e.meshes.map((m) => (m.material ? m.material.alpha : m.visibility))])));
}

async function serverVisibility() {
  return (await server.api('/state')).json.component_visibility;
}

async function waitForServerVisibility(name, visible) {
  const deadline = Date.now() + 10000;
  while (Date.now() < deadline) {
    if ((await serverVisibility())[name] === visible) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.fail(`the server never recorded ${name} as ${visible ? 'visible' : 'hidden'}`);
}

function highlighted() {
  return page.evaluate(() => {
    const layer = getHighlightLayer();
    return [...componentMap].filter(([, e]) => e.meshes.some((m) => layer.hasMesh(m))).map(([n]) => n);
  });
}

// Looks straight down at a component so that it sits under the canvas centre;
// resolves with that centre in page coordinates.
async function aimAt(name, radius = 30) {
  await page.evaluate(({ n, radius }) => {
    if (_fitAnimation) _fitAnimation.stop();
    const e = componentMap.get(n);
    const c = { x: 0, y: 0, z: 0 };
    for (const m of e.meshes) {
      m.computeWorldMatrix(true);
      const w = m.getBoundingInfo().boundingBox.centerWorld;
      c.x += w.x / e.meshes.length;
      c.y += w.y / e.meshes.length;
      c.z += w.z / e.meshes.length;
    }
    const cam = viewer.getCamera();
    cam.setTarget(new Velk3DViewer.BABYLON.Vector3(c.x, c.y, c.z), false, true, true);
    cam.alpha = Math.PI / 2;
    cam.beta = 0.01;
    cam.radius = radius;
    window.__aimFrame = viewer.getScene().getFrameId();
  }, { n: name, radius });
  await waitForPage(page, () => viewer.getScene().getFrameId() > window.__aimFrame + 1, { timeoutMs: 20000 });
  const box = await page.locator('#viewer-wrap canvas').boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2, box };
}

test('the model maps every mesh to its component and reports the list', async () => {
  const chips = await server.brixel(['list-chips']);
  assert.equal(chips.status, 0, chips.stderr);
  assert.equal(chips.stdout, 'board: Board\ncapacitor: C1\nchip: U1\nconnector: J1\nled: D1\nresistor: R1\n');

  const model = await page.evaluate(() => ({
    entries: [...componentMap].map(([name, e]) => [name, e.kind, e.meshes.map((m) => m.name)]),
    frame: [window._mapSx, window._mapSy, window._boardTopZ, window._boardBottomZ, window._boardDiag],
  }));
  // Claimed parts by footprint area, then the board.
  assert.deepEqual(model.entries, [
    ['D1', 'led', ['D1_primitive0', 'D1_primitive1']],
    ['C1', 'capacitor', ['C1_primitive0', 'C1_primitive1']],
    ['R1', 'resistor', ['R1_primitive0', 'R1_primitive1']],
    ['J1', 'connector', ['J1_primitive0', 'J1_primitive1']],
    ['U1', 'chip', ['U1_primitive0', 'U1_primitive1']],
    ['Board', 'board', ['Box0_primitive0', 'Box0_primitive1', 'Box0_primitive2']],
  ]);
  const [sx, sy, top, bottom, diag] = model.frame;
  assert.deepEqual([sx, sy], [1, 1]);
  assert.ok(Math.abs(top - 0.7) < 1e-6 && Math.abs(bottom + 0.7) < 1e-6, `board z ${bottom} .. ${top}`);
  assert.ok(Math.abs(diag - Math.hypot(30, 20)) < 1e-6, `diag ${diag}`);

  const reported = (await server.api('/api/components')).json;
  assert.deepEqual(reported, model.entries.map(([name, kind]) => ({ kind, name })));
  assert.ok(page.consoleLines.includes('log: [3d] mapping: sx=1 sy=1 scale=1.000 named=5/5 board=3'), page.consoleLines.join('\n'));
  assert.ok(page.consoleLines.includes('log: [3d] board z range: -0.700 .. 0.700 (area 600 mm², diag 36.1 mm)'));
  assert.ok(!page.consoleLines.some((l) => l.includes('[classify]')), 'the example board has no unknown ftype');
});

test('classification, chip recipes and placeholder bodies', async () => {
  const got = await page.evaluate(() => {
    const kinds = [['CB_FILTER', 'simple_capacitor'], ['TP_LINE_1', 'simple_chip'], ['tp2', 'simple_resistor'],
      ['MP12', 'simple_chip'], ['MP_A', 'simple_chip'], ['MCU1', 'simple_chip'], ['J3', 'simple_pin_header'],
      ['Q1', 'simple_mosfet'], ['SW1', 'simple_switch'], ['X1', '']].map(([n, f]) => classifyComponent(n, f));
    const shape = (fp, w, h) => {
      const r = _inferShape(fp, w, h);
      return r && [r.sides, r.count, +r.bodyW.toFixed(3), +r.bodyH.toFixed(3), r.bodyZ];
    };
    const shapes = [['qfn32', 6, 5], ['QFN-20', 4, 4], ['qfn30', 5, 5], ['lqfp48', 10, 10], ['soic_14', 6, 9],
      ['so7', 5, 5], ['tssop20', 7, 6], ['sot-23', 3, 2], ['sot23-5', 3, 2], ['bga64', 8, 8], ['', 1, 1]].map(([f, w, h]) => shape(f, w, h));
    const B = Velk3DViewer.BABYLON;
    const scene = viewer.getScene();
    const built = (recipe, rot) => {
      const meshes = _buildChipFromRecipe(B, scene, 'TEST', recipe, 5, 5, 0.7, rot);
      const out = meshes.map((m) => m.name);
      const lead0 = meshes[1].position;
      const first = [+lead0.x.toFixed(2), +lead0.y.toFixed(2), +lead0.z.toFixed(2)];
      const excluded = scene.lights.filter((l) => l.intensity > 100).every((l) => meshes.every((m) => l.excludedMeshes.includes(m)));
      for (const m of meshes) m.dispose(false, true);
      return { names: out, first, excluded };
    };
    return {
      kinds,
      shapes,
      sot23: built(CHIP_SHAPES.sot23, 0),
      qfn32: built(_inferShape('qfn32', 6, 6), 0),
      soic8: built(CHIP_SHAPES.soic8, 90),
      friendly: (() => {
        _lcscCodes.set('U5', 'C27882');
        _lcscCodes.set('U6', 'C999');
        const out = ['U5', 'MP1', 'U6', 'R9'].map(friendlyComponentName);
        _lcscCodes.delete('U5');
        _lcscCodes.delete('U6');
        return out;
      })(),
      natural: ['R10', 'R2', 'C1', 'R1', 'R2A', 'TP_3V3'].sort(naturalCompare),
      rowKey: componentRowKey('J1 <x>.5'),
    };
  });
  assert.deepEqual(got.friendly, [
    { primary: 'U5 — FT2232HL', secondary: 'FTDI USB-to-dual-UART/MPSSE bridge (LQFP-64)' },
    { primary: 'MP1', secondary: 'Corner mounting post (magnetic cradle align)' },
    { primary: 'U6', secondary: 'LCSC C999' },
    { primary: 'R9', secondary: null },
  ]);
  assert.deepEqual(got.natural, ['C1', 'R1', 'R2', 'R2A', 'R10', 'TP_3V3']);
  assert.equal(got.rowKey, 'J1x5');
  assert.deepEqual(got.kinds, ['capacitor', 'chip', 'testpoint', 'machine_pin', 'chip', 'chip', 'connector',
    'transistor', 'misc', 'misc']);
  assert.equal(page.consoleLines.filter((l) => l.includes('[classify] unknown ftype "simple_switch" for SW1 — add mapping to _FTYPE_TO_KIND')).length, 1);
  assert.equal(page.consoleLines.filter((l) => l.includes('for X1')).length, 0, 'an empty ftype is misc without a warning');
  assert.deepEqual(got.shapes, [
    [4, 32, 3.75, 3.75, 0.9], [4, 20, 3, 3, 0.9], null, [4, 48, 5.5, 5.5, 1.4], [2, 14, 4.2, 3.9, 1.5],
    null, [2, 20, 4.9, 3, 1], [2, 3, 2.9, 1.4, 1.1], [2, 5, 2.9, 1.6, 1.1], null, null,
  ]);
  // Three leads run up to two per side.
  assert.deepEqual(got.sot23.names, ['synth-TEST', 'synth-lead-TEST-0-0', 'synth-lead-TEST-0-1', 'synth-lead-TEST-1-0',
    'synth-lead-TEST-1-1', 'synth-pin1-TEST']);
  assert.equal(got.sot23.excluded, true);
  assert.equal(got.qfn32.names.length, 1 + 32 + 1);
  assert.equal(got.qfn32.names.filter((n) => n.startsWith('synth-lead-TEST-h-')).length, 16);
  assert.equal(got.qfn32.names.filter((n) => n.startsWith('synth-lead-TEST-v-')).length, 16);
  // soic8 turned 90°: the first lead, left of the body at (-2.8, -1.4625), lands below it.
  assert.deepEqual(got.soic8.first, [6.46, 2.2, 0.95]);

  // A chip the server knows no footprint for gets a cuboid.
  const cuboid = await page.evaluate(async () => {
    await _placeholderChip({ name: 'U9', kind: 'chip', x: 3, y: -2, w: 2, h: 0.5, rotation: 0 }, 3, -2, 0.7);
    const e = componentMap.get('U9');
    const m = e.meshes[0];
    m.computeWorldMatrix(true);
    const bb = m.getBoundingInfo().boundingBox;
    const out = { kind: e.kind, synthesised: e.synthesised, source: e.source, names: e.meshes.map((x) => x.name),
      size: [bb.maximumWorld.x - bb.minimumWorld.x, bb.maximumWorld.y - bb.minimumWorld.y, bb.maximumWorld.z - bb.minimumWorld.z].map((v) => +v.toFixed(3)),
      bottom: +bb.minimumWorld.z.toFixed(3) };
    for (const x of e.meshes) x.dispose(false, true);
    componentMap.delete('U9');
    return out;
  });
  assert.deepEqual(cuboid, { kind: 'chip', synthesised: true, source: 'cuboid', names: ['synth-U9'], size: [2, 0.8, 1], bottom: 0.7 });
  assert.ok(page.consoleLines.includes('log: [3d] cuboid placeholder for "U9" at (3,-2) (footprint=unknown — add to CHIP_SHAPES)'));
});

test('toggle-group ghosts a kind and shows it again; the shared material stays untouched', async () => {
  const hide = await server.brixel(['toggle-group', '--kind', 'resistor', '--hide', ...WAIT]);
  assert.equal(hide.status, 0, hide.stderr);
  assert.equal(hide.stdout, 'OK: hid 1 resistor(s)\n');
  let l = await looks();
  assert.deepEqual(l.R1, [0.2, 0.2]);
  // R1's second material is the one C1 and D1 draw with.
  assert.deepEqual([l.C1, l.D1, l.U1], [[1, 1], [1, 1], [1, 1]]);
  const state = await page.evaluate(() => componentMap.get('R1').meshes.map((m) => [m.isEnabled(), m.isPickable, m.material.transparencyMode]));
  assert.deepEqual(state, [[true, true, 2], [true, true, 2]]);
  await waitForServerVisibility('R1', false);
  // The server echoes the hide back through the mailbox; one still in flight
  // would undo the show below.
  await waitForToast(page, 'R1: hidden');

  const show = await server.brixel(['toggle-group', '--kind', 'resistor', '--show', ...WAIT]);
  assert.equal(show.stdout, 'OK: showed 1 resistor(s)\n');
  l = await looks();
  assert.deepEqual(l.R1, [1, 1]);
  assert.deepEqual(await page.evaluate(() => componentMap.get('R1').meshes.map((m) => m.material.transparencyMode)), [0, 0]);

  const none = await server.brixel(['toggle-group', '--kind', 'inductor', '--hide', ...WAIT]);
  assert.equal(none.status, 1);
  assert.match(none.stderr, /no components of kind 'inductor' on this board/);
  assert.deepEqual(await page.evaluate(() => toggleGroup('inductor', false)), { ok: true, kind: 'inductor', count: 0, visible: false, names: [] });
});

test('toggle-component promotes and hides through the server', async () => {
  const r = await server.brixel(['toggle-component', 'C1', '--promote']);
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout, 'OK: promote queued for C1\n');
  await waitForPage(page, () => componentMap.get('C1').promoted === true, { timeoutMs: 20000 });
  const materials = await page.evaluate(() => ({
    c1: componentMap.get('C1').meshes.map((m) => m.material.name),
    d1: componentMap.get('D1').meshes.map((m) => m.material.name),
    again: promoteComponent('C1'),
    unknown: promoteComponent('NOPE'),
  }));
  // Only the shared material is cloned; C1's own stays.
  assert.deepEqual(materials.c1, ['OBJ_Material_0', 'OBJ_Material_1__promoted_C1']);
  assert.deepEqual(materials.d1, ['OBJ_Material_0', 'OBJ_Material_1']);
  assert.deepEqual(materials.again, { ok: false, promoted: true });
  assert.deepEqual(materials.unknown, { ok: false, promoted: false });

  // A page command applies the change without recording it for undo.
  const history = await page.evaluate(() => _visibilityHistory.length);
  const hide = await server.brixel(['toggle-component', 'D1', '--hide']);
  assert.equal(hide.stdout, 'OK: D1 -> hidden\n');
  await waitForToast(page, 'D1: hidden');
  assert.deepEqual((await looks()).D1, [0.2, 0.2]);
  assert.equal(await page.evaluate(() => _visibilityHistory.length), history);
  await server.brixel(['toggle-component', 'D1', '--show']);
  await waitForToast(page, 'D1: visible');
  assert.deepEqual((await looks()).D1, [1, 1]);
});

test('highlight halos a kind, fits the camera and clears', async () => {
  const r = await server.brixel(['highlight', '--kind', 'resistor', ...WAIT]);
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout, 'OK: highlighting 1 resistor(s) + fit camera: R1\n');
  assert.deepEqual(await highlighted(), ['R1']);
  // The camera flies to R1 (centre -6, -4, 1) from the top, as a walkthrough
  // step would; the fit that runs beside it changes only target and radius.
  await waitForPage(page, () => {
    const cam = viewer.getCamera();
    return _wt.flight === null && Math.hypot(cam.target.x + 6, cam.target.y + 4, cam.target.z - 1) < 0.05;
  }, { timeoutMs: 20000 });
  const afterFit = await page.evaluate(() => ({ alpha: viewer.getCamera().alpha, beta: viewer.getCamera().beta }));
  assert.deepEqual(afterFit, { alpha: Math.PI / 2, beta: 0.01 });
  // The halo pulses through the glow layer.
  await waitForPage(page, () => Math.abs(_glowLayer.intensity - 1.5) > 0.01, { timeoutMs: 20000 });
  await saveArtifact(page.locator('#viewer-wrap'), 'components-highlighted-R1.png');

  const census = await server.brixel(['highlight', '--list-kinds', ...WAIT]);
  assert.equal(census.stdout, 'OK: kinds present on this board (6):\n  board        1\n  capacitor    1\n  chip         1\n'
    + '  connector    1\n  led          1\n  resistor     1\n');

  const none = await server.brixel(['highlight', '--kind', 'inductor', ...WAIT]);
  assert.equal(none.status, 1);
  assert.match(none.stderr, /no components of kind 'inductor' on this board/);
  assert.deepEqual(await highlighted(), []);

  await server.brixel(['highlight', '--kind', 'chip', '--no-fit', ...WAIT]);
  assert.deepEqual(await highlighted(), ['U1']);
  const off = await server.brixel(['highlight', '--off', ...WAIT]);
  assert.equal(off.stdout, 'OK: highlight cleared\n');
  assert.deepEqual(await highlighted(), []);
  assert.deepEqual(await page.evaluate(() => [_glowLayer.intensity, _glowLayer.isEnabled]), [1.5, false]);
  assert.deepEqual(await page.evaluate(() => [highlightGroupWithFit('inductor'), clearHighlight()]),
    [{ ok: true, kind: 'inductor', count: 0, names: [] }, { ok: true }]);
  // Measure and Inspect tint a mesh instead of haloing it.
  const tint = await page.evaluate(() => {
    const m = componentMap.get('C1').meshes[0];
    _measureHlApply(m, new Velk3DViewer.BABYLON.Color3(0.94, 0.38, 0.17));
    const on = [m.renderOverlay, m.overlayAlpha, m.overlayColor.r];
    _measureHlClear(m);
    return { on, off: m.renderOverlay, same: getHighlightLayer() === _highlightLayer };
  });
  assert.deepEqual(tint, { on: [true, 0.35, 0.94], off: false, same: true });
});

test('fit-to-component frames one part', async () => {
  const r = await server.brixel(['fit-to-component', 'J1']);
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout, 'OK: camera fit on J1\n');
  await waitForPage(page, () => {
    const t = viewer.getCamera().target;
    return Math.abs(t.x - 11) < 0.05 && Math.abs(t.y) < 0.05;
  }, { timeoutMs: 20000 });
});

test('the Components panel lists kinds, toggles rows and undoes with Ctrl+Z', async () => {
  await page.click('#tb-comp');
  const groups = () => page.evaluate(() => [...document.querySelectorAll('#co-list .co-group')].map((g) => [
    g.querySelector('.co-group-name').textContent, g.querySelector('.co-group-count').textContent,
    g.querySelector('.co-group-eye').textContent, g.className]));
  assert.deepEqual(await groups(), [
    ['Chips', '1/1', '●', 'co-group collapsed'],
    ['Connectors', '1/1', '●', 'co-group collapsed'],
    ['LEDs', '1/1', '●', 'co-group collapsed'],
    ['Resistors', '1/1', '●', 'co-group collapsed'],
    ['Capacitors', '1/1', '●', 'co-group collapsed'],
    ['Board', '1/1', '●', 'co-group collapsed'],
  ]);
  await page.click('.co-group[data-kind="resistor"] .co-caret');
  await page.click('.co-group[data-kind="chip"] .co-group-name');
  const row = '#co-list .co-row[data-comp-row="R1"]';
  assert.equal(await page.textContent(row), 'R1');
  assert.match(await page.getAttribute(row, 'data-tooltip'), /^R1 is VISIBLE\. Click to hide it\./);
  await page.hover(row);
  await waitForPage(page, () => getHighlightLayer().hasMesh(componentMap.get('R1').meshes[0]));
  const corner = await page.locator('#viewer-wrap canvas').boundingBox();
  await page.mouse.move(corner.x + 5, corner.y + corner.height - 5); // clear of every help text
  await waitForPage(page, () => !document.getElementById('global-tooltip').classList.contains('visible'));
  await saveArtifact(page.locator('#comp-overlay'), 'components-panel.png');

  // A click flips the row 250 ms later and posts; the server echoes it back.
  await page.click(row);
  await waitForPage(page, () => !componentIsVisible('R1'));
  assert.equal(await page.getAttribute(row, 'class'), 'co-row hidden-component');
  assert.deepEqual((await groups())[3].slice(1), ['0/1', '○', 'co-group all-hidden']);
  await waitForServerVisibility('R1', false);
  await waitForToast(page, 'R1: hidden');
  assert.deepEqual((await looks()).R1, [0.2, 0.2]);
  const canvas = await page.locator('#viewer-wrap canvas').boundingBox();
  await page.mouse.move(canvas.x + 5, canvas.y + canvas.height - 5); // off the row: its hover halo goes
  await waitForPage(page, () => !getHighlightLayer().hasMesh(componentMap.get('R1').meshes[0]));
  await saveArtifact(page.locator('#viewer-wrap'), 'components-ghosted-R1.png');

  // Undo restores the look but posts nothing; the server keeps the change.
  await page.keyboard.press('Control+z');
  await waitForPage(page, () => componentIsVisible('R1'));
  assert.deepEqual((await looks()).R1, [1, 1]);
  assert.equal((await serverVisibility()).R1, false);

  // A double-click zooms without toggling.
  await page.dblclick(row);
  await waitForToast(page, 'zoomed to R1');
  await page.waitForTimeout(400); // past the single click's 250 ms
  assert.equal(await page.evaluate(() => componentIsVisible('R1')), true);

  // The group eye hides all, then shows all; "all on" clears every hide.
  await page.click('.co-group[data-kind="chip"] .co-group-eye');
  await waitForPage(page, () => !componentIsVisible('U1'));
  assert.deepEqual((await groups())[0].slice(1), ['0/1', '○', 'co-group all-hidden']);
  await page.click('.co-group[data-kind="chip"] .co-group-eye');
  await waitForPage(page, () => componentIsVisible('U1'));
  await setVisibilitySettled(page, 'C1', false);
  await setVisibilitySettled(page, 'D1', false);
  await page.click('#co-all');
  assert.deepEqual(await page.evaluate(() => [..._hiddenComponents]), []);
});

test('undo keeps the newest 50 changes and never posts', async () => {
  await page.evaluate(() => clearHighlight());
  const posts = [];
  await page.route('**/api/toggle-component', (route) => {
    posts.push(route.request().postDataJSON());
    return route.fulfill({ status: 204 });
  });
  try {
    await page.evaluate(() => {
      _visibilityHistory.length = 0;
      for (let i = 0; i < 51; i++) setComponentVisibility('R1', !componentIsVisible('R1'), false);
      setComponentVisibility('R1', false, false); // already hidden: no record, no post
    });
    assert.equal(await page.evaluate(() => _visibilityHistory.length), 50);
    // 51 presses in one go (a real press costs a frame, and frames are slow here).
    const consumed = await page.evaluate(() => Array.from({ length: 51 }, (_, i) => {
      const e = new KeyboardEvent('keydown', { key: i % 2 ? 'Z' : 'z', ctrlKey: true, cancelable: true });
      return !window.dispatchEvent(e);
    }));
    assert.deepEqual(consumed, [...Array(50).fill(true), false], 'an empty history leaves the key to the browser');
    // The first change is past the history: R1 stays hidden.
    assert.equal(await page.evaluate(() => componentIsVisible('R1')), false);
    assert.equal(await page.evaluate(() => _visibilityHistory.length), 0);
    // One more real change marks the end: everything posted before it came
    // from the 51 changes, none from the undos.
    await page.evaluate(() => setComponentVisibility('R1', true, false));
    const deadline = Date.now() + 10000;
    while (posts.length < 52 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    assert.equal(posts.length, 52);
    assert.deepEqual(posts[51], { name: 'R1', visible: true });
    assert.deepEqual(posts[50], { name: 'R1', visible: false });
  } finally {
    await page.unroute('**/api/toggle-component');
  }
});

test('left press selects, space hides, the context menu acts on the part under the pointer', async () => {
  const at = await aimAt('U1');
  await page.mouse.move(at.x, at.y);
  await page.mouse.down();
  await page.mouse.up();
  assert.equal(await page.evaluate(() => window._selectedComponent), 'U1');
  assert.deepEqual(await highlighted(), ['U1']);
  // the same pick through the window, in canvas coordinates
  const picked = await page.evaluate(({ x, y }) => {
    const rect = document.querySelector('#viewer-wrap canvas').getBoundingClientRect();
    const hit = window.findComponentAtPoint(x - rect.left, y - rect.top);
    return hit && [hit.name, hit.meta === componentMap.get(hit.name), hit.meta.meshes.includes(hit.mesh)];
  }, at);
  assert.deepEqual(picked, ['U1', true, true]);
  await page.keyboard.press(' ');
  await waitForPage(page, () => !componentIsVisible('U1'));
  await waitForServerVisibility('U1', false);
  await waitForToast(page, 'U1: hidden'); // the echo, before the next change
  await page.keyboard.press(' ');
  await waitForPage(page, () => componentIsVisible('U1'));

  // Measure and Inspect own the canvas: no selection while one is on.
  await page.evaluate(() => document.getElementById('tb-measure').classList.add('active'));
  await page.mouse.move(at.box.x + 5, at.box.y + 5);
  await page.mouse.down();
  await page.mouse.up();
  assert.equal(await page.evaluate(() => window._selectedComponent), 'U1');
  await page.evaluate(() => document.getElementById('tb-measure').classList.remove('active'));

  await page.mouse.click(at.x, at.y, { button: 'right' });
  const menu = () => page.evaluate(() => {
    const m = document.getElementById('comp-context-menu');
    return m && [...m.children].map((c) => c.textContent);
  });
  assert.deepEqual(await menu(), ['U1  — chip', 'Hide U1  (space)', 'Find in Components HUD', 'Copy name to clipboard']);
  await page.click('#comp-context-menu .ccm-item >> text=Hide U1');
  assert.equal(await menu(), null);
  await waitForPage(page, () => !componentIsVisible('U1'));
  // Ghosted parts stay pickable: the menu can show them again.
  await page.mouse.click(at.x, at.y, { button: 'right' });
  assert.equal((await menu())[1], 'Show U1  (space)');
  await page.click('#comp-context-menu .ccm-item >> text=Show U1');
  await waitForPage(page, () => componentIsVisible('U1'));

  // Find in Components HUD outlines the row of an open group.
  await page.mouse.click(at.x, at.y, { button: 'right' });
  await page.click('#comp-context-menu .ccm-item >> text=Find in Components HUD');
  await waitForPage(page, () => document.querySelector('#co-list .co-row[data-comp-row="U1"]').style.outline.includes('2px'));

  // Empty space: no menu, and the browser's own is suppressed too.
  await aimAt('U1', 80);
  const empty = await page.evaluate(({ x, y }) => {
    const canvas = document.querySelector('#viewer-wrap canvas');
    const allowed = canvas.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: x, clientY: y }));
    return { allowed, menu: !!document.getElementById('comp-context-menu') };
  }, { x: at.box.x + 5, y: at.box.y + 5 });
  assert.deepEqual(empty, { allowed: false, menu: false });
});

test('a connector offers the cable-plug fixture in front of its mouth', async () => {
  const at = await aimAt('J1');
  await page.mouse.click(at.x, at.y, { button: 'right' });
  await page.click('#comp-context-menu .ccm-item >> text=Show cable-plug fixture (visual mouth-direction test)');
  await waitForPage(page, () => window._cableFixtures.has('J1'));
  const box = await page.evaluate(() => {
    const b = window._cableFixtures.get('J1');
    b.computeWorldMatrix(true);
    const bb = b.getBoundingInfo().boundingBox;
    const r = (v) => +v.toFixed(3);
    return { name: b.name, material: b.material.name, centre: [r(bb.centerWorld.x), r(bb.centerWorld.y), r(bb.centerWorld.z)],
      size: [r(bb.maximumWorld.x - bb.minimumWorld.x), r(bb.maximumWorld.y - bb.minimumWorld.y), r(bb.maximumWorld.z - bb.minimumWorld.z)] };
  });
  // J1's body sits at (11, 0, 0.7) turned 0°: the mouth faces +Y.
  assert.deepEqual(box, { name: 'cable-fixture-J1', material: 'cable-fixture-mat-J1', centre: [11, 21.5, 1.7], size: [8.3, 35, 2.55] });
  await page.mouse.click(at.x, at.y, { button: 'right' });
  await page.click('#comp-context-menu .ccm-item >> text=Hide cable-plug fixture');
  assert.equal(await page.evaluate(() => window._cableFixtures.has('J1') || !!viewer.getScene().getMeshByName('cable-fixture-J1')), false);
});
