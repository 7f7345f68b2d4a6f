// Parts on both sides of the board, on the real tscircuit build of
// tests/fixtures/bottom-side: a bottom test point's pad, fits that look at a
// bottom part from below, measure in the board's plane, and a test point's
// look through a hide and a show.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { saveArtifact, waitForPage } from '../helpers/browser.mjs';
import { openBoardSession, withPngDecoder, SMALL_VIEWPORT } from '../helpers/page_checks.mjs';
import { ROOT } from '../helpers/run.mjs';

let server;
let page;
let context;
let close;
before(async () => {
  ({ server, page, context, close } = await openBoardSession({
    fixture: path.join(ROOT, 'tests', 'fixtures', 'bottom-side'),
    viewport: SMALL_VIEWPORT,
  }));
  await padsReady();
});
after(() => close && close());

// Page-side commands wait on the page, which SwiftShader keeps busy.
const WAIT = ['--timeout-secs', '30'];

// The test points' pads come a moment after the load, once circuit.json is read.
function padsReady() {
  return waitForPage(page, () => ['TP1', 'TP2'].every((n) => {
    const e = componentMap.get(n);
    return e && e.meshes.length === 1 && e.meshes[0].name === 'synth-tp-' + n;
  }));
}

async function brixelOk(args) {
  const r = await server.brixel(args);
  assert.equal(r.status, 0, r.stderr);
  return r.stdout;
}

// Looks straight at a component from above or below; resolves once drawn.
async function lookAt(name, fromBelow, radius = 8) {
  await page.evaluate(({ n, fromBelow, radius }) => {
    if (_fitAnimation) _fitAnimation.stop();
    const m = componentMap.get(n).meshes[0];
    m.computeWorldMatrix(true);
    const c = m.getBoundingInfo().boundingBox.centerWorld;
    const cam = viewer.getCamera();
    cam.setTarget(new Velk3DViewer.BABYLON.Vector3(c.x, c.y, c.z), false, true, true);
    cam.alpha = Math.PI / 2;
    cam.beta = fromBelow ? Math.PI - 0.01 : 0.01;
    cam.radius = radius;
    window.__lookFrame = viewer.getScene().getFrameId();
  }, { n: name, fromBelow, radius });
  await waitForPage(page, () => viewer.getScene().getFrameId() > window.__lookFrame + 1, { timeoutMs: 20000 });
}

// The mean colour of a few pixels at the 3D view's centre, or `dx` pixels
// to its right.
async function centreColour(dx = 0) {
  const box = await page.locator('#viewer-wrap canvas').boundingBox();
  const png = await page.screenshot({ clip: { x: box.x + box.width / 2 - 2 + dx, y: box.y + box.height / 2 - 2, width: 4, height: 4 } });
  return withPngDecoder(context, (scratch) => scratch.evaluate(async (b64) => {
    const { data } = await decodePng(b64);
    const sum = [0, 0, 0];
    for (let i = 0; i < data.length; i += 4) for (let k = 0; k < 3; k++) sum[k] += data[i + k];
    return sum.map((s) => Math.round(s / (data.length / 4)));
  }, png.toString('base64')));
}

function padLook(name) {
  return page.evaluate((n) => {
    const m = componentMap.get(n).meshes[0];
    const mat = m.material;
    const c = (col) => [col.r, col.g, col.b].map((v) => +v.toFixed(3));
    return { emissive: c(mat.emissiveColor), diffuse: c(mat.diffuseColor), unlit: mat.disableLighting, alpha: mat.alpha,
      mode: mat.transparencyMode, noDepthWrite: mat.disableDepthWrite, pickable: m.isPickable };
  }, name);
}

test("each test point's pad lies on its own side of the board", async () => {
  assert.equal(await brixelOk(['list-chips']),
    'board: Board\ncapacitor: C1\nconnector: J1\nled: D1, D2\nresistor: R2, R1\ntestpoint: TP1, TP2\n');
  const pads = await page.evaluate(() => ['TP1', 'TP2'].map((n) => {
    const m = componentMap.get(n).meshes[0];
    return [m.position.x, m.position.y, +(m.position.z - (n === 'TP1' ? _boardTopZ : _boardBottomZ)).toFixed(3)];
  }));
  assert.deepEqual(pads, [[14, 5, 0.02], [14, -5, -0.02]]);
  // Seen from below, the bottom pad is the first thing in sight.
  await lookAt('TP2', true);
  const hit = await page.evaluate(() => {
    const p = viewer.getScene().pickWithRay(viewer.getCamera().getForwardRay(100), (m) => m.isPickable && m.isEnabled() && m.name !== 'shadowGround');
    return p && p.pickedMesh && p.pickedMesh.name;
  });
  assert.equal(hit, 'synth-tp-TP2');
});

test('fit-to-component and a highlight look at a bottom part from below and at a top part from above', async () => {
  // What the camera sees first along its line of sight to the part's centre.
  const inSight = () => page.evaluate(() => {
    const cam = viewer.getCamera();
    const p = viewer.getScene().pickWithRay(cam.getForwardRay(1000), (m) => m.isPickable && m.isEnabled() && m.name !== 'shadowGround');
    const owner = p && p.pickedMesh ? [...componentMap].find(([, e]) => e.meshes.includes(p.pickedMesh)) : null;
    return { below: cam.position.z < _boardBottomZ, owner: owner ? owner[0] : null };
  });
  for (const [name, below] of [['R2', true], ['D2', true], ['R1', false], ['J1', false], ['TP2', true]]) {
    assert.equal(await brixelOk(['fit-to-component', name]), `OK: camera fit on ${name}\n`);
    await waitForPage(page, (n) => {
      const e = componentMap.get(n);
      const t = viewer.getCamera().target;
      return e.meshes.some((m) => {
        const c = m.getBoundingInfo().boundingBox.centerWorld;
        return Math.hypot(c.x - t.x, c.y - t.y) < 2;
      });
    }, { arg: name, timeoutMs: 30000 });
    assert.deepEqual(await inSight(), { below, owner: name }, name);
  }
  await saveArtifact(page.locator('#viewer-wrap'), 'components-bottom-fit-TP2.png');

  // A highlight keeps the viewing angle, mirrored to the part's own side.
  await page.evaluate(() => { setView('isometric'); });
  const beta = () => page.evaluate(() => viewer.getCamera().beta);
  const iso = await beta();
  await page.evaluate(() => highlightComponents(['R2']));
  await waitForPage(page, () => !_fitAnimation, { timeoutMs: 20000 });
  assert.ok(Math.abs((await beta()) - (Math.PI - iso)) < 1e-9, String(await beta()));
  await page.evaluate(() => highlightComponents(['R1']));
  await waitForPage(page, () => !_fitAnimation, { timeoutMs: 20000 });
  assert.ok(Math.abs((await beta()) - iso) < 1e-9, String(await beta()));
  await page.evaluate(() => clearHighlight());
});

test("measure between parts on either side gives their distance in the board's plane", async () => {
  // [from, to, printed distance, HUD distance, HUD ΔZ or null when hidden]
  const cases = [
    ['R1', 'R2', '4.000', '4.000 mm (157 mil)', '−1.600 mm (63 mil)'],
    ['D1', 'D2', '8.000', '8.000 mm (315 mil)', '−1.600 mm (63 mil)'],
    ['TP2', 'TP1', '10.000', '10.000 mm (394 mil)', '+1.600 mm (63 mil)'],
    ['R1', 'D1', '12.000', '12.000 mm (472 mil)', null],
  ];
  for (const [from, to, printed, distance, dz] of cases) {
    assert.equal(await brixelOk(['measure', from, to, ...WAIT]), `OK: measured ${from} → ${to} = ${printed} mm\n`);
    const hud = await page.evaluate(() => {
      const dzRow = document.getElementById('mb-dz');
      return { distance: document.getElementById('mb-distance').textContent, dz: dzRow.style.display === 'none' ? null : dzRow.textContent };
    });
    assert.deepEqual(hud, { distance, dz }, `${from} → ${to}`);
  }
  const answer = await page.evaluate(() => measureBetween('R2', 'R1'));
  assert.deepEqual(answer, { ok: true, from: 'R2', to: 'R1', distance_mm: 4 });
  await saveArtifact(page.locator('#viewer-wrap'), 'measure-bottom-top.png');
  await page.evaluate(() => toggleMeasure());
});

test("a test point looks as it did after a hide and a show; hidden, its pad covers the copper in the board's green", async () => {
  const shown = { TP1: await padLook('TP1'), TP2: await padLook('TP2') };
  assert.deepEqual(shown.TP1, { emissive: [0.92, 0.7, 0.3], diffuse: shown.TP1.diffuse, unlit: true, alpha: 0.5, mode: 2,
    noDepthWrite: true, pickable: true });
  const colours = {};
  for (const [n, below] of [['TP1', false], ['TP2', true]]) {
    await lookAt(n, below);
    // the plain board beside the pad, clear of its trace and label
    colours[n] = { shown: await centreColour(), board: await centreColour(150) };
  }

  assert.equal(await brixelOk(['toggle-group', '--kind', 'testpoint', '--hide', ...WAIT]), 'OK: hid 2 testpoint(s)\n');
  // the board's green as each face shows it, the bottom face darker
  for (const [n, emissive] of [['TP1', [0.3, 0.5, 0.4]], ['TP2', [0.2, 0.38, 0.28]]]) {
    assert.deepEqual(await padLook(n), { ...shown[n], emissive, alpha: 1, mode: 0, noDepthWrite: false }, n);
  }
  for (const [n, below] of [['TP1', false], ['TP2', true]]) {
    await lookAt(n, below);
    colours[n].hidden = await centreColour();
  }
  await saveArtifact(page.locator('#viewer-wrap'), 'components-bottom-TP2-hidden.png');

  assert.equal(await brixelOk(['toggle-group', '--kind', 'testpoint', '--show', ...WAIT]), 'OK: showed 2 testpoint(s)\n');
  for (const n of ['TP1', 'TP2']) assert.deepEqual(await padLook(n), shown[n], n);
  for (const [n, below] of [['TP1', false], ['TP2', true]]) {
    await lookAt(n, below);
    colours[n].again = await centreColour();
  }
  for (const n of ['TP1', 'TP2']) {
    const { shown: gold, board, hidden, again } = colours[n];
    const msg = `${n}: ${JSON.stringify(colours[n])}`;
    // copper gold shown, the board's own green hidden, and gold again
    assert.ok(gold[0] > gold[1] && gold[1] > gold[2], msg);
    assert.ok(board[1] > board[0] && board[1] > board[2], msg);
    assert.ok(hidden.every((v, i) => Math.abs(v - board[i]) <= 20), msg);
    assert.ok(again.every((v, i) => Math.abs(v - gold[i]) <= 3), msg);
  }
});
