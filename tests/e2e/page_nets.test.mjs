// The Nets x-ray on the real page in headless Chromium over the soic-blinker
// build: `brixel net` end to end, the toolbar button and its key, the panel's
// actions, the nets of a new build, and the net rules and copper geometry on
// small documents.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { saveArtifact, waitForPage } from '../helpers/browser.mjs';
import { openBoardSession } from '../helpers/page_checks.mjs';

let server;
let page;
let close;
// SwiftShader's cost grows with the window
before(async () => ({ server, page, close } = await openBoardSession({ viewport: { width: 800, height: 500 } })));
after(() => close && close());

// Under SwiftShader the page's timers run slowly.
const net = (...args) => server.brixel(['net', ...args, '--timeout-secs', '20']);

const NETS = [
  // name, group, traces, ports
  ['VCC', 'power', 2, 'J1.pin1 • U1.VCC • C1.pin2'],
  ['GND', 'ground', 3, 'J1.pin2 • U1.GND • C1.pin1 • D1.pin2'],
  ['D1.pin1 ↔ R1.pin2', 'signal', 1, 'R1.pin2 • D1.pin1'],
  ['R1.pin1 ↔ U1.pin3', 'signal', 1, 'U1.pin3 • R1.pin1'],
];

// What the page shows of the mode: panel, button, nets, copper and looks.
function modeState() {
  const scene = viewer.getScene();
  const copper = scene.meshes.filter((m) => /^(netTrace-|netVia-|netPad-|plate)/.test(m.name));
  const glow = typeof _glowLayer !== 'undefined' ? _glowLayer : null;
  const looks = {};
  for (const [id, meshes] of _traceMeshes) {
    const n = _traceNets.find((x) => x.id === id);
    looks[n ? n.name : id] = meshes.map((m) => ({
      kind: m._traceKind,
      layer: m._traceLayer || null,
      alpha: Math.round(m.material.alpha * 100) / 100,
      rgb: [m.material.emissiveColor.r, m.material.emissiveColor.g, m.material.emissiveColor.b].map((v) => Math.round(v * 100) / 100),
      shared: m.material.name.startsWith('traceMat-'),
      glows: glow ? glow.hasMesh(m) : null,
    }));
  }
  const board = scene.getMeshByName('Box0_primitive0').material;
  return {
    panel: document.getElementById('trace-overlay').style.display,
    button: document.getElementById('tb-trace').classList.contains('active'),
    nets: _traceNets.map((n) => n.name),
    copper: copper.length,
    looks,
    selectedRows: Array.from(document.querySelectorAll('#trace-list .co-row.selected')).map((r) => r.querySelector('.co-name').textContent),
    boardAlpha: board.alpha,
    boardDepthWrite: !board.disableDepthWrite,
    glowIntensity: glow ? glow.intensity : null,
  };
}

const state = () => page.evaluate(modeState);

// A click in the page itself: Playwright's own clicks wait on frames, which
// take most of a second each under SwiftShader.
const clickOn = (selector) => page.$eval(selector, (el) => el.click());

async function waitForSelected(name) {
  await waitForPage(page, (want) => {
    const rows = Array.from(document.querySelectorAll('#trace-list .co-row.selected'));
    return rows.length === 1 && rows[0].querySelector('.co-name').textContent === want;
  }, { timeoutMs: 30000, arg: name });
}

async function waitForToast(text) {
  await waitForPage(page, (t) => document.getElementById('toast').textContent === t, { timeoutMs: 30000, arg: text });
}

test('brixel net --list opens the panel and lists the routed nets', async () => {
  const r = await net('--list');
  assert.equal(r.status, 0, r.stderr);
  const lines = r.stdout.trimEnd().split('\n');
  assert.equal(lines[0], 'OK: nets on this board: 4');
  const rows = lines.slice(1).map((l) => {
    const m = l.match(/^ {2}(\S.*?) +group=(\w+) +traces=(\d+) ports=(.*)$/);
    assert.ok(m, `unexpected line ${JSON.stringify(l)}`);
    return [m[1], m[2], Number(m[3]), m[4]];
  });
  assert.deepEqual(rows, NETS);

  await waitForToast('nets: 4 • plated holes: 0 • board x-ray');
  const s = await state();
  assert.equal(s.panel, 'flex');
  assert.equal(s.button, true);
  assert.deepEqual(s.nets, NETS.map((n) => n[0]));
  assert.ok(s.copper > 0);
  assert.equal(s.boardAlpha, 0.3);
  assert.equal(s.boardDepthWrite, false);
  // the panel's list, grouped
  const list = await page.evaluate(() => Array.from(document.querySelectorAll('#trace-list > div')).map((el) => el.textContent));
  assert.deepEqual(list, ['▾Power1●', 'VCC3p', '▾Ground1●', 'GND4p', '▾Signal2●', 'D1.pin1 ↔ R1.pin22p', 'R1.pin1 ↔ U1.pin32p']);
  // auto-glow picks the top-ranked net: power before ground
  await waitForSelected('VCC');
});

test('brixel net selects a net by name, by capitals and by id; its copper glows and the camera flies to it', async () => {
  const gndId = await page.evaluate(() => _traceNets.find((n) => n.name === 'GND').id);
  for (const wanted of ['GND', 'gnd', gndId]) {
    await page.evaluate(() => selectNet(null));
    const r = await net(wanted);
    assert.equal(r.status, 0, r.stderr);
    // wires: four trace polylines and three pads; vias: one via and a plated hole's three meshes
    assert.equal(r.stdout, "OK: selected 'GND' (group=ground, wires=7, vias=4, ports=J1.pin2 • U1.GND • C1.pin1 • D1.pin2)\n");
    await waitForSelected('GND');
  }
  const s = await state();
  const bright = { top: [1, 0.18, 0.1], bottom: [0.2, 0.45, 1], via: [0.55, 0.18, 0.85] };
  for (const m of s.looks.GND) {
    assert.deepEqual(m.rgb, bright[m.kind === 'via' ? 'via' : m.layer], JSON.stringify(m));
    assert.equal(m.alpha, 1);
    assert.equal(m.glows, true, 'selected copper joins the glow layer');
  }
  assert.deepEqual(new Set(s.looks.GND.map((m) => m.layer)), new Set(['top', 'bottom', null]));
  for (const name of ['VCC', 'D1.pin1 ↔ R1.pin2']) {
    for (const m of s.looks[name]) {
      assert.equal(m.alpha, 0.08, `${name} is dimmed`);
      assert.equal(m.glows, false);
    }
  }
  // the flight ends on the centre of the net's copper
  await waitForPage(page, () => {
    const B = Velk3DViewer.BABYLON;
    let min = null;
    let max = null;
    for (const m of _traceMeshes.get(_traceNets.find((n) => n.name === 'GND').id)) {
      const bb = m.getBoundingInfo().boundingBox;
      min = min ? B.Vector3.Minimize(min, bb.minimumWorld) : bb.minimumWorld.clone();
      max = max ? B.Vector3.Maximize(max, bb.maximumWorld) : bb.maximumWorld.clone();
    }
    const cam = viewer.getCamera();
    const centre = min.add(max).scale(0.5);
    const span = Math.max(max.x - min.x, max.y - min.y);
    return B.Vector3.Distance(cam.target, centre) < 1e-6 && Math.abs(cam.radius - 1.4 * span) < 1e-6;
  }, { timeoutMs: 30000 });
  await saveArtifact(page.locator('#panel-3d'), 'page-nets-gnd.png');

  const missing = await net('nosuch');
  assert.equal(missing.status, 1);
  assert.equal(missing.stderr.split('\n').slice(0, 2).join('\n'),
    'ERROR: net failed: no net named "nosuch"\nHint: available nets: VCC, GND, D1.pin1 ↔ R1.pin2, R1.pin1 ↔ U1.pin3');

  const cleared = await net('--clear');
  assert.equal(cleared.stdout, 'OK: net selection cleared\n');
  const c = await state();
  assert.deepEqual(c.selectedRows, []);
  for (const meshes of Object.values(c.looks)) {
    for (const m of meshes) assert.ok(m.shared && m.glows === false, JSON.stringify(m));
  }
});

test('a click near a pin finds its net; far from every pin finds none', async () => {
  const found = await page.evaluate(() => {
    const name = (id) => (id === null ? null : _traceNets.find((n) => n.id === id).name);
    // U1 pin 4 (GND) at (-2.15, -1.905), U1 pin 8 (VCC) at (2.15, 1.905)
    return [[-2.15, -1.905], [-2.15 + 1.4, -1.905], [2.15, 1.905], [-12, 8]].map(([x, y]) => name(_traceFindNetAtPoint(x, y)));
  });
  assert.deepEqual(found, ['GND', 'GND', 'VCC', null]);
});

test('a click on a net\'s copper in the 3D view selects that net', async () => {
  // where a pad of the net shows on the canvas, in page pixels
  const at = await page.evaluate(() => {
    const B = Velk3DViewer.BABYLON;
    const scene = viewer.getScene();
    const engine = scene.getEngine();
    const cam = viewer.getCamera();
    const canvas = engine.getRenderingCanvas();
    const rect = canvas.getBoundingClientRect();
    const w = engine.getRenderWidth();
    const h = engine.getRenderHeight();
    const id = _traceNets.find((n) => n.name === 'R1.pin1 ↔ U1.pin3').id;
    for (const m of _traceMeshes.get(id)) {
      if (m._traceKind !== 'pad') continue;
      m.computeWorldMatrix(true);
      const c = m.getBoundingInfo().boundingBox.centerWorld;
      const p = B.Vector3.Project(c, B.Matrix.Identity(), scene.getTransformMatrix(), cam.viewport.toGlobal(w, h));
      const x = rect.left + (p.x * rect.width) / w;
      const y = rect.top + (p.y * rect.height) / h;
      const el = document.elementFromPoint(x, y);
      if (el && el.closest('#viewer-wrap') && !el.closest('#trace-overlay, #toolbar, #measure-bar, #comp-overlay')) return { x, y };
    }
    return null;
  });
  assert.ok(at, 'a pad of the net is in view and not under a panel');
  await page.mouse.click(at.x, at.y);
  await waitForSelected('R1.pin1 ↔ U1.pin3');
  assert.equal((await net('--clear')).status, 0);
});

test('without circuit.json the mode stays off with a toast; the next open asks again', async () => {
  const out = await page.evaluate(async () => {
    _velkNetsOff();
    const saved = { fetch: window.fetch };
    forgetCircuitJson();
    window.fetch = (url, ...rest) => (String(url).includes('circuit.json')
      ? Promise.resolve(new Response('missing', { status: 404 }))
      : saved.fetch(url, ...rest));
    let failed;
    try {
      await enableTraceMode();
      failed = { active: _nets.active, nets: _traceNets.length, copper: _traceMeshes.size, toast: document.getElementById('toast').textContent };
    } finally {
      window.fetch = saved.fetch;
    }
    await enableTraceMode();
    const again = { active: _nets.active, nets: _traceNets.length };
    disableTraceMode();
    return { failed, again };
  });
  assert.deepEqual(out, {
    failed: { active: false, nets: 0, copper: 0, toast: 'nets: circuit.json unavailable' },
    again: { active: true, nets: 4 },
  });
});

test('brixel net --on and --off open and close the mode and put the board back', async () => {
  const on = await net('--on');
  assert.equal(on.stdout, 'OK: nets panel open (4 nets rendered)\n');
  const off = await net('--off');
  assert.equal(off.stdout, 'OK: nets panel closed; trace meshes disposed\n');
  await waitForToast('nets: off (back to baked surface)');
  const s = await state();
  assert.deepEqual({ panel: s.panel, button: s.button, nets: s.nets, copper: s.copper, looks: s.looks },
    { panel: 'none', button: false, nets: [], copper: 0, looks: {} });
  assert.equal(s.boardAlpha, 1);
  assert.equal(s.boardDepthWrite, true);
  const leftovers = await page.evaluate(() => ({
    materials: viewer.getScene().materials.filter((m) => /^(traceMat-|plateOrphanMat|plateCopperDim|net|plate)/.test(m.name)).map((m) => m.name),
    lifted: viewer.getScene().getMeshByName('U1_primitive0').position.z,
    list: document.getElementById('trace-list').children.length,
  }));
  assert.deepEqual(leftovers, { materials: [], lifted: 0, list: 0 });
  // closing twice is no error
  assert.equal((await net('--off')).status, 0);
});

test('a model reload while the panel is open: the mapping ignores the copper; closing and reopening still work', async () => {
  assert.equal((await net('--on')).status, 0);
  const lines = (text) => page.consoleLines.filter((l) => l.includes(text));
  const before = lines('[3d] GLB loaded').length;
  // the vector board surface stays through the load as well
  const world = await page.evaluate(async () => {
    await buildSilkscreenOverlays();
    await loadCurrentGlb(true);
    return [window._mapSx, window._mapSy, window._boardTopZ];
  });
  assert.equal(lines('[3d] GLB loaded').length, before + 1);
  assert.deepEqual(world.map((v) => Math.round(v * 1000) / 1000), [1, 1, 0.7]);
  assert.equal(lines('[3d] mapping:').at(-1), 'log: [3d] mapping: sx=1 sy=1 scale=1.000 named=5/5 board=3');
  // the open mode rebuilt its copper on the new model's board
  const s = await state();
  assert.deepEqual([s.panel, s.nets, s.boardAlpha, s.boardDepthWrite], ['flex', NETS.map((n) => n[0]), 0.3, false]);
  assert.ok(s.copper > 0);
  assert.equal(await page.evaluate(() => new Set(viewer.getScene().meshes.filter((m) => m.name.startsWith('netTrace-')).map((m) => m.name)).size
    === viewer.getScene().meshes.filter((m) => m.name.startsWith('netTrace-')).length), true, 'no copper left from before');
  const off = await net('--off');
  assert.equal(off.status, 0, off.stderr);
  const on = await net('--on');
  assert.equal(on.stdout, 'OK: nets panel open (4 nets rendered)\n');
  assert.ok((await state()).copper > 0);
  assert.equal((await net('--off')).status, 0);
  assert.deepEqual(page.errors.map(String), []);
});

// What a build that writes no new model (`rerun --fast`) leaves: a new
// circuit.json beside the same 3d.glb.
test('a new circuit.json without a new model: values, features and the open panel\'s nets are read again', async () => {
  const file = path.join(server.projectDir, 'dist', 'lib', 'index', 'circuit.json');
  const original = fs.readFileSync(file, 'utf8');
  const loads = () => page.consoleLines.filter((l) => l.includes('[3d] GLB loaded')).length;
  const changed = () => page.consoleLines.filter((l) => l.includes('[3d] circuit.json changed, model unchanged')).length;
  const resistance = () => page.evaluate(() => {
    const ix = _inspectIndex;
    const r1 = [...ix.sourceComponents.values()].find((c) => c.name === 'R1');
    return r1.resistance;
  });
  assert.equal((await net('GND')).status, 0);
  assert.equal(await resistance(), 330);
  const before = { loads: loads(), changed: changed() };
  try {
    const doc = JSON.parse(original);
    for (const e of doc) {
      if (e.type === 'source_component' && e.name === 'R1') e.resistance = 470;
      if (e.type === 'source_net' && e.name === 'VCC') e.name = 'V5';
    }
    fs.writeFileSync(file, JSON.stringify(doc));
    await waitForPage(page, () => typeof _inspectIndex === 'object' && [..._inspectIndex.sourceComponents.values()].some((c) => c.name === 'R1' && c.resistance === 470)
      && _traceNets.some((n) => n.name === 'V5'), { timeoutMs: 60000 });
    assert.equal(changed(), before.changed + 1);
    assert.equal(loads(), before.loads, 'the model stays');
    const s = await state();
    assert.deepEqual(s.nets, ['V5', ...NETS.slice(1).map((n) => n[0])]);
    assert.deepEqual(s.selectedRows, ['GND'], 'the selected net stays selected');
    const list = await net('--list');
    assert.ok(list.stdout.includes('  V5 '), list.stdout);
  } finally {
    fs.writeFileSync(file, original);
    await waitForPage(page, () => _traceNets.some((n) => n.name === 'VCC'), { timeoutMs: 60000 });
  }
  assert.equal(await resistance(), 330);
  assert.equal((await net('--off')).status, 0);
  assert.deepEqual(page.errors.map(String), []);
});

test('the t key and the toolbar button toggle the panel; its actions work', async () => {
  await page.click('#subjectName', { force: true }); // keyboard focus on the page
  await page.keyboard.press('t');
  await waitForSelected('VCC');
  assert.equal((await state()).panel, 'flex');
  await page.keyboard.press('t');
  await waitForPage(page, () => document.getElementById('trace-overlay').style.display === 'none' && _traceNets.length === 0, { timeoutMs: 30000 });

  // reopening rebuilds and auto-selects again
  await clickOn('#tb-trace');
  await waitForSelected('VCC');
  const s = await state();
  assert.equal(s.button, true);
  assert.ok(s.looks.VCC.every((m) => m.alpha === 1));

  // rows and group headers
  await clickOn('#trace-list .co-row[data-net-group="ground"]');
  await waitForSelected('GND');
  await clickOn('#trace-list .co-group[data-net-group="signal"] .co-group-eye');
  await waitForSelected('D1.pin1 ↔ R1.pin2');
  await clickOn('#trace-list .co-group[data-net-group="signal"] .co-caret');
  const hidden = await page.evaluate(() => Array.from(document.querySelectorAll('#trace-list .co-row[data-net-group="signal"]')).map((r) => r.style.display));
  assert.deepEqual(hidden, ['none', 'none']);
  await clickOn('#trace-list .co-group[data-net-group="signal"] .co-group-name');
  assert.equal(await page.evaluate(() => document.querySelector('#trace-list .co-group[data-net-group="signal"]').classList.contains('collapsed')), false);

  // clear, collapse and double-click on the header
  await clickOn('#trace-clear');
  assert.deepEqual((await state()).selectedRows, []);
  await clickOn('#trace-collapse');
  assert.equal(await page.evaluate(() => document.getElementById('trace-overlay').classList.contains('collapsed')), true);
  await page.$eval('#trace-header .float-title', (el) => el.dispatchEvent(new MouseEvent('dblclick', { bubbles: true })));
  assert.equal(await page.evaluate(() => document.getElementById('trace-overlay').classList.contains('collapsed')), false);

  // auto-glow off: no selection, also after reopening; on again: selects
  await clickOn('#trace-list .co-row[data-net-group="power"]');
  await waitForSelected('VCC');
  await clickOn('#trace-glow');
  assert.equal(await page.evaluate(() => document.getElementById('trace-glow').classList.contains('active')), false);
  assert.deepEqual((await state()).selectedRows, []);
  await clickOn('#trace-hide');
  await clickOn('#tb-trace');
  await waitForToast('nets: 4 • plated holes: 0 • board x-ray');
  assert.deepEqual((await state()).selectedRows, []);
  await clickOn('#trace-glow');
  await waitForSelected('VCC');
  await clickOn('#trace-hide');
  assert.equal((await state()).panel, 'none');

  // open, close and open again before the first build ran: the mode ends on
  await page.evaluate(() => {
    const b = document.getElementById('tb-trace');
    b.click();
    b.click();
    b.click();
  });
  await waitForSelected('VCC');
  const raced = await state();
  assert.equal(raced.panel, 'flex');
  assert.ok(raced.copper > 0);

  // a net chosen while the mode comes on (a walkthrough's step) stays chosen
  const gnd = await page.evaluate(() => _traceNets.find((n) => n.name === 'GND').id);
  await clickOn('#trace-hide');
  await page.evaluate((id) => {
    selectNet(id);
    document.getElementById('tb-trace').click();
  }, gnd);
  await waitForSelected('GND');
  await page.waitForTimeout(500);
  assert.equal(await page.evaluate(() => _nets.selected), gnd);
  await clickOn('#trace-hide');
});

test('during a walkthrough the mode builds its copper with the panel hidden', async () => {
  await page.evaluate(() => { window._wtActive = true; });
  try {
    await clickOn('#tb-trace');
    await waitForSelected('VCC');
    const s = await state();
    assert.equal(s.panel, 'none');
    assert.equal(s.button, true);
    assert.ok(s.copper > 0);
    await page.evaluate(() => window._velkNetsOff());
    const off = await state();
    assert.equal(off.button, false);
    assert.equal(off.copper, 0);
  } finally {
    await page.evaluate(() => { window._wtActive = false; });
  }
});

test('net rules: keys, names, groups and order', async () => {
  const out = await page.evaluate(() => {
    // a small document: components, their ports and source traces
    const doc = [];
    const ports = {};
    for (const [comp, pins] of Object.entries({ U1: [['GND', 1], ['PB4', 2], ['gnd', 3]], C1: [[null, 1], [null, 2]], R1: [[null, 1], [null, 2]], C2: [[null, 1], [null, 2]], J1: [[null, 1]] })) {
      doc.push({ type: 'source_component', source_component_id: 'sc_' + comp, name: comp });
      for (const [hint, pin] of pins) {
        const id = `sp_${comp}_${pin}`;
        ports[`${comp}.${pin}`] = id;
        doc.push({ type: 'source_port', source_port_id: id, source_component_id: 'sc_' + comp, pin_number: pin, port_hints: hint ? [hint, 'pin' + pin] : ['pin' + pin] });
      }
    }
    const trace = (id, key, pins) => doc.push({ type: 'source_trace', source_trace_id: id, subcircuit_connectivity_map_key: key, connected_source_port_ids: pins.map((p) => ports[p]) });
    const pcb = (id, connection) => doc.push({ type: 'pcb_trace', pcb_trace_id: id, connection_name: connection, route: [] });
    trace('source_trace_0', 'k_gnd', ['C1.1', 'U1.1']);
    trace('source_trace_1', 'k_gnd', ['U1.1', 'J1.1']); // same key: one net, U1.GND once
    trace('source_trace_2', undefined, ['R1.1', 'C2.2']); // no key: its own net
    trace('source_trace_3', 'k_unrouted', ['C1.2', 'R1.2']); // no pcb_trace: dropped
    trace('source_trace_4', 'k_gnd3', ['U1.3']); // hint written "gnd"
    pcb('pt_a', 'source_trace_0');
    pcb('pt_b', 'source_trace_1__source_trace_2'); // filed under both
    pcb('pt_c', 'source_trace_4');
    const { nets } = _traceNetsFromCircuit(doc);
    const groups = ['GND', 'U1.AGND', 'GND2', 'XGNDY', 'VCC', 'U1.V+', '3.3V', 'VBUS_IN', 'SDA', 'NET5', 'N$3', 'UNNAMED', 'R1.pin1 ↔ U1.pin3', 'pin1']
      .map((t) => [t, _netGroup(t)]);
    const order = _traceNetsFromCircuit([]).nets.length;
    const natural = ['NET10', 'NET2', 'NET1', 'A'].sort(_netNaturalCompare);
    const ranked = _traceRanked([
      { name: '3V3', group: 'power', portRefs: [1, 2, 3, 4] },
      { name: 'GND', group: 'ground', portRefs: [1, 2, 3, 4, 5, 6, 7] },
      { name: 'VBUS', group: 'power', portRefs: [1, 2, 3, 4, 5, 6] },
    ]).map((n) => n.name);
    return { nets: nets.map((n) => ({ id: n.id, name: n.name, group: n.group, refs: n.portRefs, traces: n.pcbTraceIds })), groups, order, natural, ranked };
  });
  assert.deepEqual(out.nets, [
    { id: 'k_gnd', name: 'GND', group: 'ground', refs: ['C1.pin1', 'U1.GND', 'J1.pin1'], traces: ['pt_a', 'pt_b'] },
    { id: 'k_gnd3', name: 'GND', group: 'ground', refs: ['U1.gnd'], traces: ['pt_c'] },
    { id: 'st_source_trace_2', name: 'C2.pin2 ↔ R1.pin1', group: 'signal', refs: ['R1.pin1', 'C2.pin2'], traces: ['pt_b'] },
  ]);
  assert.deepEqual(out.groups, [
    ['GND', 'ground'], ['U1.AGND', 'ground'], ['GND2', 'ground'], ['XGNDY', 'signal'], ['VCC', 'power'], ['U1.V+', 'power'],
    ['3.3V', 'power'], ['VBUS_IN', 'power'], ['SDA', 'signal'], ['NET5', 'other'], ['N$3', 'other'], ['UNNAMED', 'other'],
    ['R1.pin1 ↔ U1.pin3', 'signal'], ['pin1', 'signal'],
  ]);
  assert.equal(out.order, 0);
  assert.deepEqual(out.natural, ['A', 'NET1', 'NET2', 'NET10']);
  assert.deepEqual(out.ranked, ['VBUS', '3V3', 'GND']);
});

test('copper geometry: a width change splits a trace, a via makes a sleeve and changes layer', async () => {
  const out = await page.evaluate(async () => {
    const saved = window.fetch;
    _velkNetsOff();
    const doc = [
      { type: 'source_component', source_component_id: 'sc1', name: 'R1' },
      { type: 'source_port', source_port_id: 'sp1', source_component_id: 'sc1', pin_number: 1 },
      { type: 'source_trace', source_trace_id: 'source_trace_0', subcircuit_connectivity_map_key: 'k', connected_source_port_ids: ['sp1'] },
      { type: 'pcb_trace', pcb_trace_id: 't', connection_name: 'source_trace_0', route: [
        { route_type: 'wire', x: 0, y: 0, width: 0.2, layer: 'top' },
        { route_type: 'wire', x: 2, y: 0, width: 0.2, layer: 'top' },
        { route_type: 'wire', x: 2, y: 2, width: 0.3, layer: 'top' },
        { route_type: 'via', x: 2, y: 2, from_layer: 'top', to_layer: 'bottom' },
        { route_type: 'wire', x: 4, y: 2, width: 0.3, layer: 'bottom' },
      ] },
    ];
    // the document stands in for the build's circuit.json
    forgetCircuitJson();
    window.fetch = (url, ...rest) => (String(url).includes('circuit.json')
      ? Promise.resolve(new Response(JSON.stringify(doc), { headers: { 'Content-Type': 'application/json' } }))
      : saved(url, ...rest));
    try {
      await enableTraceMode();
      const r = (v) => Math.round(v * 1000) / 1000;
      return (_traceMeshes.get('k') || []).map((m) => {
        m.computeWorldMatrix(true);
        const bb = m.getBoundingInfo().boundingBox;
        return { name: m.name, kind: m._traceKind, layer: m._traceLayer || null,
          min: [bb.minimumWorld.x, bb.minimumWorld.y, bb.minimumWorld.z].map(r), max: [bb.maximumWorld.x, bb.maximumWorld.y, bb.maximumWorld.z].map(r) };
      });
    } finally {
      disableTraceMode();
      window.fetch = saved;
      forgetCircuitJson();
    }
  });
  assert.deepEqual(out, [
    // 0.2 mm from (0,0) to (2,0) with round caps
    { name: 'netTrace-t-0', kind: 'wire', layer: 'top', min: [-0.1, -0.1, 0.735], max: [2.1, 0.1, 0.735] },
    // 0.3 mm from the same corner (2,0) up to the via
    { name: 'netTrace-t-1', kind: 'wire', layer: 'top', min: [1.85, -0.15, 0.735], max: [2.15, 2.15, 0.735] },
    { name: 'netVia-t-2', kind: 'via', layer: null, min: [1.85, 1.85, -0.735], max: [2.15, 2.15, 0.735] },
    { name: 'netTrace-t-3', kind: 'wire', layer: 'bottom', min: [1.85, 1.85, -0.735], max: [4.15, 2.15, -0.735] },
  ]);
  assert.deepEqual(page.errors.map(String), []);
});
