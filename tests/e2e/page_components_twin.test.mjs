// Promotion on a board whose GLB instances its passives: three 0603
// resistors drawn by one mesh and two capacitors by another (the real
// tscircuit build of tests/fixtures/twin-resistors). Hiding or highlighting
// one of a family must leave its siblings alone.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { saveArtifact, waitForPage } from '../helpers/browser.mjs';
import { editGlbJson } from '../helpers/glb_json.mjs';
import { openBoardSession, setVisibilitySettled, waitForToast, SMALL_VIEWPORT } from '../helpers/page_checks.mjs';
import { ROOT } from '../helpers/run.mjs';

let server;
let page;
let close;
before(async () => ({ server, page, close } = await openBoardSession({
  fixture: path.join(ROOT, 'tests', 'fixtures', 'twin-resistors'),
  viewport: SMALL_VIEWPORT,
})));
after(() => close && close());

function family() {
  return page.evaluate(() => Object.fromEntries(['R1', 'R2', 'R3', 'C1', 'C2'].map((n) => {
    const e = componentMap.get(n);
    return [n, e.meshes.map((m) => {
      m.computeWorldMatrix(true);
      const c = m.getBoundingInfo().boundingBox.centerWorld;
      return { cls: m.getClassName(), alpha: m.material.alpha, material: m.material.name,
        centre: [c.x, c.y, c.z].map((v) => +v.toFixed(3)) };
    })];
  })));
}

async function hide(name, visible) {
  const r = await server.brixel(['toggle-component', name, visible ? '--show' : '--hide']);
  assert.equal(r.status, 0, r.stderr);
  await waitForToast(page, `${name}: ${visible ? 'visible' : 'hidden'}`);
}

test('the instanced family maps one component per instance', async () => {
  const chips = await server.brixel(['list-chips']);
  assert.equal(chips.stdout, 'board: Board\ncapacitor: C1, C2\nconnector: J1\nresistor: R1, R2, R3\n');
  const f = await family();
  assert.deepEqual(Object.values(f).map((meshes) => meshes.map((m) => m.cls)), [
    ['Mesh', 'Mesh'], ['InstancedMesh', 'InstancedMesh'], ['InstancedMesh', 'InstancedMesh'],
    ['Mesh', 'Mesh'], ['InstancedMesh', 'InstancedMesh']]);
  assert.deepEqual(f.R2.map((m) => m.centre), [[-2, -4, 1], [-2, -4, 1]]);
});

test('highlighting one of a family halos that one only', async () => {
  const halo = await page.evaluate(() => {
    const layer = getHighlightLayer();
    const lit = () => [...componentMap].filter(([, e]) => e.meshes.some((m) => layer.hasMesh(m))).map(([n]) => n);
    // R3 is an instance of R1's meshes, R1 the family's source mesh.
    highlightComponents(['R3']);
    const r3 = lit();
    highlightComponents(['R1']);
    const r1 = lit();
    clearHighlight();
    return { r3, r1, after: lit() };
  });
  assert.deepEqual(halo, { r3: ['R3'], r1: ['R1'], after: [] });
  await waitForPage(page, () => !_pulse.active);
});

test('hiding R1 ghosts R1 alone; its siblings stay and remain separately hideable', async () => {
  const before = await family();
  await hide('R1', false);
  let f = await family();
  assert.deepEqual(f.R1.map((m) => m.alpha), [0.2, 0.2]);
  for (const n of ['R2', 'R3', 'C1', 'C2']) assert.deepEqual(f[n].map((m) => m.alpha), [1, 1], n);
  // R2 and R3 moved out of R1's instances into copies of their own, in place.
  assert.deepEqual(f.R2.map((m) => m.cls), ['Mesh', 'Mesh']);
  assert.deepEqual(f.R2.map((m) => m.material), ['OBJ_Material_0__ejected_R2_primitive0', 'OBJ_Material_1__ejected_R2_primitive1']);
  assert.deepEqual(f.R2.map((m) => m.centre), before.R2.map((m) => m.centre));
  assert.deepEqual(f.R3.map((m) => m.centre), before.R3.map((m) => m.centre));
  assert.deepEqual(f.R1.map((m) => m.material), ['OBJ_Material_0__promoted_R1', 'OBJ_Material_1__promoted_R1']);
  // The capacitors still share their family's meshes and material.
  assert.deepEqual(f.C2.map((m) => m.cls), ['InstancedMesh', 'InstancedMesh']);
  await saveArtifact(page.locator('#viewer-wrap'), 'components-twin-ghosted-R1.png');

  await hide('R2', false);
  f = await family();
  assert.deepEqual([f.R1, f.R2, f.R3].map((meshes) => meshes[0].alpha), [0.2, 0.2, 1]);
  await hide('R1', true);
  f = await family();
  assert.deepEqual([f.R1, f.R2, f.R3].map((meshes) => meshes[0].alpha), [1, 0.2, 1]);

  // Hiding an instance promotes it to a copy of the source mesh.
  await hide('C2', false);
  f = await family();
  assert.deepEqual(f.C2.map((m) => [m.cls, m.alpha, m.material]), [
    ['Mesh', 0.2, 'OBJ_Material_0__promoted_C2'], ['Mesh', 0.2, 'OBJ_Material_1__promoted_C2']]);
  assert.deepEqual(f.C1.map((m) => m.alpha), [1, 1]);
  assert.equal(await page.evaluate(() => viewer.getScene().meshes.filter((m) => m.getClassName() === 'InstancedMesh').length), 0);

  // The list shows the family partly hidden; its eye shows them all.
  await page.click('#tb-comp');
  const resistors = '#co-list .co-group[data-kind="resistor"]';
  assert.deepEqual(await page.evaluate((sel) => {
    const g = document.querySelector(sel);
    return [g.className, g.querySelector('.co-group-count').textContent, g.querySelector('.co-group-eye').textContent,
      g.querySelector('.co-group-eye').getAttribute('data-tooltip')];
  }, resistors), ['co-group collapsed mixed', '2/3', '◐', 'Partially hidden — 2/3 visible. Click once to show ALL items in this group.']);
  await page.click(resistors + ' .co-group-eye');
  await waitForPage(page, () => componentIsVisible('R2'));
  await hide('R2', false);
  const show = await server.brixel(['toggle-group', '--kind', 'resistor', '--show', '--timeout-secs', '30']);
  assert.equal(show.stdout, 'OK: showed 3 resistor(s)\n');
  await setVisibilitySettled(page, 'C2', true);
  f = await family();
  for (const n of ['R1', 'R2', 'R3', 'C1', 'C2']) assert.deepEqual(f[n].map((m) => m.alpha), [1, 1], n);
});

test('model loads after hides and shows dispose every copy: the mesh count holds and a moved part leaves nothing behind', async () => {
  // Copies the current model holds are fine (a highlight promotes too);
  // a copy outside it is one an earlier load left behind.
  const census = () => page.evaluate(() => {
    const inModel = (m) => {
      for (let p = m.parent; p; p = p.parent) if (p.name === '__root__') return !p.isDisposed();
      return false;
    };
    return {
      meshes: viewer.getScene().meshes.length,
      leftCopies: viewer.getScene().meshes.filter((m) => /__(promoted|ejected)_/.test(m.name) && !inModel(m)).map((m) => m.name),
      parts: Object.fromEntries([...componentMap].map(([n, e]) => [n, e.meshes.length])),
    };
  });
  const reload = () => page.evaluate(() => loadCurrentGlb(true));
  // one at a time, each change's echo applied before the next
  const hideAndShow = async () => {
    for (const visible of [false, true]) for (const n of ['R1', 'R2', 'R3', 'C1', 'C2']) await setVisibilitySettled(page, n, visible, 60000);
  };
  // The pointer off the Components list, whose group headers highlight on hover.
  await page.mouse.move(600, 5);
  // Every part shown on the server and the page, one at a time: a show
  // replaces any hide still waiting in the one-slot mailbox, which would
  // otherwise hide (and promote) a part after the loads.
  for (const n of ['R1', 'R2', 'R3', 'C1', 'C2']) {
    const r = await server.brixel(['toggle-component', n, '--show']);
    assert.equal(r.status, 0, r.stderr);
    await waitForPage(page, (c) => componentIsVisible(c), { arg: n, timeoutMs: 60000 });
  }
  await reload();
  const fresh = await census();
  assert.deepEqual(fresh.leftCopies, []);
  const copies = () => page.evaluate(() => viewer.getScene().meshes.filter((m) => /__(promoted|ejected)_/.test(m.name)).length);
  for (let i = 0; i < 3; i++) {
    await hideAndShow();
    assert.ok((await copies()) > 0, 'hiding a family makes copies');
    await reload();
    assert.deepEqual(await census(), fresh, `load ${i + 2}`);
  }

  // A rebuild moves R2 (3 mm in X) while its copy from a hide is in the
  // scene; the page's own poll of the model's time loads it.
  await hideAndShow();
  const out = path.join(server.projectDir, 'dist', 'lib', 'index');
  const replace = (name, bytes) => {
    fs.writeFileSync(path.join(out, name + '.new'), bytes);
    fs.renameSync(path.join(out, name + '.new'), path.join(out, name));
  };
  const circuit = JSON.parse(fs.readFileSync(path.join(out, 'circuit.json'), 'utf8'));
  const r2 = circuit.find((e) => e.type === 'source_component' && e.name === 'R2');
  circuit.find((e) => e.type === 'pcb_component' && e.source_component_id === r2.source_component_id).center.x += 3;
  replace('circuit.json', JSON.stringify(circuit));
  const loads = () => page.consoleLines.filter((l) => l.includes('[3d] GLB loaded')).length;
  const before = loads();
  // the model is mirrored in X: the node moves the other way
  replace('3d.glb', editGlbJson(fs.readFileSync(path.join(out, '3d.glb')), (doc) => { doc.nodes.find((n) => n.name === 'R2').translation[0] -= 3; }));
  const deadline = Date.now() + 120000;
  while (loads() === before) {
    assert.ok(Date.now() < deadline, 'the rebuilt model never loaded');
    await page.waitForEvent('console', { timeout: 1000 }).catch(() => {});
  }
  assert.deepEqual(await census(), fresh);
  const near = await page.evaluate(() => viewer.getScene().meshes.filter((m) => {
    if (!m.getTotalVertices() || m.name === 'shadowGround') return false;
    m.computeWorldMatrix(true);
    const c = m.getBoundingInfo().boundingBox.centerWorld;
    const bb = m.getBoundingInfo().boundingBox;
    return Math.hypot(c.x + 2, c.y + 4) < 1 && bb.maximumWorld.x - bb.minimumWorld.x < 5; // the board's slabs are wide
  }).map((m) => m.name));
  assert.deepEqual(near, [], 'nothing is left where R2 was');
  const moved = await family();
  assert.deepEqual(moved.R2.map((m) => m.centre), [[1, -4, 1], [1, -4, 1]]);
});
