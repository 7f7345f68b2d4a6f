// Bodies the page builds itself, on a variant of the soic-blinker build made
// at test time: its GLB lacks U1 (a chip with no 3D model), and its
// circuit.json calls D1 "TP1", so D1's footprint becomes a test point.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { saveArtifact, waitForPage } from '../helpers/browser.mjs';
import { editGlbJson } from '../helpers/glb_json.mjs';
import { openBoardSession, setVisibilitySettled, SMALL_VIEWPORT } from '../helpers/page_checks.mjs';
import { FIXTURE } from '../helpers/page_server.mjs';
import { tempDir } from '../helpers/run.mjs';

// Drops the named nodes from a GLB's scene (the node table keeps its indices).
function glbWithoutNodes(glb, names) {
  return editGlbJson(glb, (doc) => {
    const drop = new Set(doc.nodes.flatMap((n, i) => (names.includes(n.name) ? [i] : [])));
    for (const scene of doc.scenes) scene.nodes = scene.nodes.filter((i) => !drop.has(i));
  });
}

function makeVariant() {
  const dir = tempDir('brixel-synth-fixture-');
  fs.cpSync(FIXTURE, dir, { recursive: true });
  const out = path.join(dir, 'dist', 'lib', 'index');
  fs.writeFileSync(path.join(out, '3d.glb'), glbWithoutNodes(fs.readFileSync(path.join(out, '3d.glb')), ['U1']));
  const circuit = JSON.parse(fs.readFileSync(path.join(out, 'circuit.json'), 'utf8'));
  for (const e of circuit) if (e.type === 'source_component' && e.name === 'D1') e.name = 'TP1';
  fs.writeFileSync(path.join(out, 'circuit.json'), JSON.stringify(circuit));
  const d1 = circuit.find((e) => e.type === 'source_component' && e.name === 'TP1');
  const pcb = circuit.find((e) => e.type === 'pcb_component' && e.source_component_id === d1.source_component_id);
  const pads = circuit.filter((e) => e.type === 'pcb_smtpad' && e.pcb_component_id === pcb.pcb_component_id);
  return { dir, lastPad: pads[pads.length - 1] };
}

let server;
let page;
let close;
let variant;
before(async () => {
  variant = makeVariant();
  ({ server, page, close } = await openBoardSession({ fixture: variant.dir, viewport: SMALL_VIEWPORT }));
});
after(async () => {
  if (close) await close();
  fs.rmSync(variant.dir, { recursive: true, force: true });
});

function entry(name) {
  return page.evaluate((n) => {
    const e = componentMap.get(n);
    return e && { kind: e.kind, synthesised: !!e.synthesised, source: e.source || null, meshes: e.meshes.map((m) => m.name) };
  }, name);
}

test('a chip without a model gets a placeholder body from its footprint', async () => {
  const chips = await server.brixel(['list-chips']);
  assert.equal(chips.stdout, 'board: Board\ncapacitor: C1\nchip: U1\nconnector: J1\nresistor: R1\ntestpoint: TP1\n');
  const u1 = await entry('U1');
  const leads = Array.from({ length: 4 }, (_, i) => `synth-lead-U1-0-${i}`).concat(Array.from({ length: 4 }, (_, i) => `synth-lead-U1-1-${i}`));
  assert.deepEqual(u1, { kind: 'chip', synthesised: true, source: 'shape:soic8', meshes: ['synth-U1', ...leads, 'synth-pin1-U1'] });
  assert.ok(page.consoleLines.includes('log: [3d] shape recipe (soic8) for "U1" at (0,0)'), page.consoleLines.join('\n'));
  // Placeholders come last in the map, after the board.
  assert.deepEqual(await page.evaluate(() => [...componentMap.keys()].slice(-2)), ['Board', 'U1']);
  const body = await page.evaluate(() => {
    const m = viewer.getScene().getMeshByName('synth-U1');
    m.computeWorldMatrix(true);
    const bb = m.getBoundingInfo().boundingBox;
    const r = (v) => +v.toFixed(3);
    return [r(bb.minimumWorld.x), r(bb.maximumWorld.x), r(bb.minimumWorld.y), r(bb.maximumWorld.y), r(bb.minimumWorld.z), r(bb.maximumWorld.z)];
  });
  assert.deepEqual(body, [-2.45, 2.45, -1.95, 1.95, 0.7, 2.2]);

  const hid = await server.brixel(['toggle-group', '--kind', 'chip', '--hide', '--timeout-secs', '30']);
  assert.equal(hid.stdout, 'OK: hid 1 chip(s)\n');
  assert.deepEqual(await page.evaluate(() => [...new Set(componentMap.get('U1').meshes.map((m) => m.material.alpha))]), [0.2]);
  await server.brixel(['toggle-group', '--kind', 'chip', '--show', '--timeout-secs', '30']);
  await page.evaluate(() => highlightComponents(['U1']));
  await saveArtifact(page.locator('#viewer-wrap'), 'components-placeholder-U1.png');
  await page.evaluate(() => clearHighlight());
});

test('a test point gets a thin pad that recolours instead of fading', async () => {
  const tp = await entry('TP1');
  assert.deepEqual(tp, { kind: 'testpoint', synthesised: false, source: null, meshes: ['synth-tp-TP1'] });
  const pad = await page.evaluate(() => {
    const m = componentMap.get('TP1').meshes[0];
    const ghosts = viewer.getScene().meshes.filter((x) => x.name.startsWith('D1_')).map((x) => x.isEnabled());
    return { x: m.position.x, y: m.position.y, z: +m.position.z.toFixed(3), alpha: m.material.alpha, pickable: m.isPickable, ghosts };
  });
  assert.deepEqual(pad, { x: variant.lastPad.x, y: variant.lastPad.y, z: 0.72, alpha: 0.5, pickable: true, ghosts: [false, false] });

  const look = () => page.evaluate(() => {
    const mat = componentMap.get('TP1').meshes[0].material;
    const c = (col) => [col.r, col.g, col.b].map((v) => +v.toFixed(2));
    return { emissive: c(mat.emissiveColor), unlit: mat.disableLighting, alpha: mat.alpha, mode: mat.transparencyMode, noDepthWrite: mat.disableDepthWrite };
  });
  const made = await look();
  assert.deepEqual(made, { emissive: [0.92, 0.7, 0.3], unlit: true, alpha: 0.5, mode: 2, noDepthWrite: true });
  // Hidden, it covers the baked pad in the board's green; shown, it is as it was made.
  await setVisibilitySettled(page, 'TP1', false);
  assert.deepEqual(await look(), { emissive: [0.3, 0.5, 0.4], unlit: true, alpha: 1, mode: 0, noDepthWrite: false });
  await setVisibilitySettled(page, 'TP1', true);
  assert.deepEqual(await look(), made);
});

test('a reload reuses the placeholder and replaces the test-point pad', async () => {
  const loads = page.consoleLines.filter((l) => l.includes('[3d] GLB loaded')).length;
  await page.evaluate(() => { loadCurrentGlb(true); });
  const deadline = Date.now() + 120000;
  while (page.consoleLines.filter((l) => l.includes('[3d] GLB loaded')).length === loads) {
    assert.ok(Date.now() < deadline, 'no second load');
    await page.waitForEvent('console', { timeout: 1000 }).catch(() => {});
  }
  // The pad comes a moment later, once its circuit.json read is back.
  await waitForPage(page, () => componentMap.get('TP1').meshes.length === 1);
  const got = await page.evaluate(() => {
    const named = (n) => viewer.getScene().meshes.filter((m) => m.name === n);
    return { u1: componentMap.get('U1').meshes.length, synthesised: !!componentMap.get('U1').synthesised,
      bodies: named('synth-U1').length, pads: named('synth-tp-TP1').map((m) => m.isEnabled()), tp: componentMap.get('TP1').meshes.map((m) => m.name) };
  });
  // The earlier placeholder is a scene mesh like any other now, and U1 claims it.
  assert.deepEqual(got, { u1: 10, synthesised: false, bodies: 1, pads: [true], tp: ['synth-tp-TP1'] });
});
