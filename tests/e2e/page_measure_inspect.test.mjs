// The feature table, Inspect and Measure on the real page in headless
// Chromium over the soic-blinker build: `brixel inspect` and `brixel measure`
// end to end, the nearest-feature rules and the cards on small documents.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { saveArtifact, waitForPage } from '../helpers/browser.mjs';
import { openBoardSession } from '../helpers/page_checks.mjs';

let server;
let page;
let close;
before(async () => {
  ({ server, page, close } = await openBoardSession({ viewport: { width: 960, height: 600 } }));
  await waitForPage(page, () => Array.isArray(pcbFeatures) && pcbFeatures.length > 0, { timeoutMs: 60000 });
  await page.evaluate(`window.__cardState = ${cardState}`);
});
after(() => close && close());

// Under SwiftShader the page's timers run slowly.
const brixel = (...args) => server.brixel([...args, '--timeout-secs', '20']);

function cardState() {
  const card = document.getElementById('inspect-card');
  const keys = Array.from(card.querySelectorAll('.ic-k')).map((el) => el.textContent);
  const values = Array.from(card.querySelectorAll('.ic-v')).map((el) => (el.classList.contains('muted') ? 'muted:' + el.getAttribute('data-tooltip') : el.textContent));
  const foot = card.querySelector('.ic-foot');
  return {
    visible: card.classList.contains('visible'),
    pinned: card.classList.contains('pinned'),
    kind: card.querySelector('.ic-kind') ? card.querySelector('.ic-kind').textContent : null,
    title: card.querySelector('.ic-title') ? card.querySelector('.ic-title').textContent : null,
    rows: Object.fromEntries(keys.map((k, i) => [k, values[i]])),
    foot: foot ? foot.textContent : null,
    button: document.getElementById('tb-inspect').classList.contains('active'),
    tool: activeTool,
  };
}
const card = () => page.evaluate(() => window.__cardState());

test('the feature table of the board: pads, holes, via, bodies, texts and four edges', async () => {
  const t = await page.evaluate(() => {
    const count = {};
    for (const f of pcbFeatures) count[f.kind] = (count[f.kind] || 0) + 1;
    return {
      count,
      chips: pcbFeatures.filter((f) => f.kind === 'chip').map((f) => f.name),
      edges: pcbFeatures.filter((f) => f.kind === 'board_edge').map((f) => [f.label, f.length]),
      index: Object.keys(_inspectIndex).length > 0,
    };
  });
  assert.deepEqual(t.count, { pad: 14, hole: 2, chip: 5, via: 1, silk: 5, board_edge: 4 });
  assert.deepEqual(t.chips, ['U1', 'C1', 'R1', 'D1', 'J1']);
  assert.deepEqual(t.edges, [['board bottom', 30], ['board right', 20], ['board top', 30], ['board left', 20]]);
  assert.ok(t.index);
  assert.ok(page.consoleLines.some((l) => l.includes('[3d] smart features: 31')));
});

test('the nearest feature by kind, tolerance and size; a mirrored board still finds its pad', async () => {
  const found = await page.evaluate(() => {
    const saved = { features: pcbFeatures, sx: window._mapSx, sy: window._mapSy };
    try {
      const doc = [
        { type: 'source_component', source_component_id: 's0', name: 'U9' },
        { type: 'pcb_component', pcb_component_id: 'p0', source_component_id: 's0', center: { x: 0, y: -8 }, width: 6, height: 4 },
        { type: 'pcb_smtpad', pcb_smtpad_id: 'sp0', pcb_component_id: 'p0', x: 20, y: 0, width: 1, height: 1, shape: 'rect', port_hints: ['1'] },
        { type: 'pcb_smtpad', pcb_smtpad_id: 'sp1', x: 40, y: 0, shape: 'circle', radius: 0.3 },
        { type: 'pcb_smtpad', pcb_smtpad_id: 'sp2', x: 40, y: 10 },
        { type: 'pcb_via', pcb_via_id: 'v0', x: -20, y: 0, outer_diameter: 0.6, hole_diameter: 0.3 },
        { type: 'pcb_board', center: { x: 0, y: 0 }, width: 100, height: 20, outline: [{ x: -50, y: -20 }, { x: 50, y: -20 }, { x: 50, y: 20 }] },
      ];
      const ix = _buildInspectIndex(doc);
      pcbFeatures = _featuresFromCircuit(doc, ix);
      const at = (x, y) => {
        const f = findNearestPcbFeature({ x: x * window._mapSx, y: y * window._mapSy, z: 9 });
        return f ? f.label : null;
      };
      window._mapSx = 1;
      window._mapSy = 1;
      const pads = pcbFeatures.filter((f) => f.kind === 'pad').map((f) => [f.label, f.w, f.h, f.layer, f.shape]);
      const edges = pcbFeatures.filter((f) => f.kind === 'board_edge').map((f) => f.label);
      const cases = {
        'on the pad': at(20, 0),
        'pad edge + 2.9': at(20.5 + 2.9, 0),
        'pad edge + 3.1': at(20.5 + 3.1, 0),
        'via rim + 1.4': at(-20 - 0.3 - 1.4, 0),
        'via rim + 1.6': at(-20 - 0.3 - 1.6, 0),
        'chip 0.5 from the bottom edge': at(0, -9.5),
        'open board near the bottom edge': at(-40, -7),
      };
      window._mapSx = -1.25;
      cases['mirrored X, on the pad'] = at(20, 0);
      const outlineOnly = _featuresFromCircuit([{ type: 'pcb_board', outline: [[0, 0], [10, 0], [12, 5], [10, 10], [0, 10], [-2, 5]].map(([x, y]) => ({ x, y })) }], ix);
      return { pads, edges, cases, outlineOnly: outlineOnly.map((f) => f.label), closing: outlineOnly[5].b };
    } finally {
      pcbFeatures = saved.features;
      window._mapSx = saved.sx;
      window._mapSy = saved.sy;
    }
  });
  assert.deepEqual(found.pads, [['U9.1', 1, 1, 'top', 'rect'], ['board', 0.6, 0.6, 'top', 'circle'], ['board', 0.5, 0.5, 'top', 'rect']]);
  assert.deepEqual(found.edges, ['board bottom', 'board right', 'board top', 'board left']);
  assert.deepEqual(found.cases, {
    'on the pad': 'U9.1',
    'pad edge + 2.9': 'U9.1',
    'pad edge + 3.1': null,
    'via rim + 1.4': 'via',
    'via rim + 1.6': null,
    'chip 0.5 from the bottom edge': 'U9',
    'open board near the bottom edge': 'board bottom',
    'mirrored X, on the pad': 'U9.1',
  });
  assert.deepEqual(found.outlineOnly, ['board edge 1', 'board edge 2', 'board edge 3', 'board edge 4', 'board edge 5', 'board edge 6']);
  assert.deepEqual(found.closing, { x: 0, y: 0 });
});

test('marks sit on the board surface: 0.1 above the top, 0.1 below the bottom for bottom features', async () => {
  const z = await page.evaluate(() => ({
    top: featureSurfaceZ({ kind: 'pad', layer: 'top' }) - window._boardTopZ,
    bottom: featureSurfaceZ({ kind: 'pad', layer: 'bottom' }) - window._boardBottomZ,
  }));
  assert.ok(Math.abs(z.top - 0.1) < 1e-9 && Math.abs(z.bottom + 0.1) < 1e-9, JSON.stringify(z));
});

test('the Point filter snaps to a mesh vertex and the Edge filter finds the nearest mesh edge', async () => {
  const got = await page.evaluate(() => {
    const B = Velk3DViewer.BABYLON;
    const box = B.MeshBuilder.CreateBox('snapProbe', { size: 2 }, viewer.getScene());
    box.position.set(10, 0, 0);
    const point = _snappedPoint(box, new B.Vector3(10.9, 0.9, 1.2));
    const far = _snappedPoint(box, new B.Vector3(20, 0, 0));
    const edge = _nearestEdge(box, new B.Vector3(11, 1, 0.3));
    box.dispose();
    return { point: [point.x, point.y, point.z], far: [far.x, far.y, far.z], edge: edge && [edge.a.x, edge.a.y, edge.b.x, edge.b.y, edge.length] };
  });
  assert.deepEqual(got.point, [11, 1, 1]);
  assert.deepEqual(got.far, [20, 0, 0]); // no vertex near: the point itself
  assert.deepEqual(got.edge, [11, 1, 11, 1, 2]);
});

test('brixel inspect pins a component card and the board card; --clear hides it and Inspect stays on', async () => {
  const u1 = await brixel('inspect', 'U1');
  assert.equal(u1.status, 0, u1.stderr);
  assert.equal(u1.stdout, 'OK: inspecting CHIP — U1\n');
  let c = await card();
  assert.equal(c.visible && c.pinned && c.button, true);
  assert.equal(c.tool, 'inspect');
  assert.equal(c.kind, 'CHIP');
  assert.equal(c.title, 'U1');
  assert.equal(c.foot, 'Pinned. Esc or click elsewhere to unpin.');
  assert.deepEqual(c.rows, {
    Refdes: 'U1',
    Type: 'Chip [simple_chip]',
    Pins: '8',
    Package: '5.30 mm × 4.41 mm',
    Layer: 'top',
    Rotation: '0°',
    Position: '(0.00 mm, 0.00 mm)',
    'JLCPCB #': 'muted:source_component has no supplier_part_numbers.jlcpcb entry',
    // tscircuit writes the part number on the source_component
    MPN: 'ATTINY85-20SU',
    Manufacturer: 'muted:Not in circuit.json today.',
    Datasheet: 'muted:Not in circuit.json today.',
  });
  // the amber halo sits on U1's own meshes
  const halo = await page.evaluate(() => {
    const layer = getHighlightLayer();
    return componentMap.get('U1').meshes.filter((m) => layer.hasMesh(m)).length;
  });
  assert.ok(halo > 0);

  const r1 = await brixel('inspect', 'R1');
  assert.equal(r1.stdout, 'OK: inspecting CHIP — R1\n');
  c = await card();
  assert.equal(c.kind, 'RESISTOR');
  assert.equal(c.rows.Resistance, '330 Ω');
  assert.equal(c.rows.MPN, 'muted:Not in circuit.json today. Filed upstream as TSCIRCUIT_FEATURE_REQUESTS.md §5.');

  const board = await brixel('inspect', 'board');
  assert.equal(board.stdout, 'OK: inspecting BOARD — PCB Board\n');
  c = await card();
  assert.equal(c.kind, 'BOARD');
  assert.equal(c.title, 'PCB Board');
  assert.equal(c.rows.Dimensions, '30.00 mm × 20.00 mm');
  assert.equal(c.rows.Thickness, '1.40 mm');
  assert.equal(c.rows.Layers, '2');
  assert.equal(c.rows.Components, '5');
  assert.equal(c.rows.Nets, '2');
  assert.match(c.rows['Surface finish'], /^muted:Not in circuit.json today — filed upstream/);
  const halos = await page.evaluate(() => componentMap.get('U1').meshes.filter((m) => getHighlightLayer().hasMesh(m)).length);
  assert.equal(halos, 0, 'the previous outline went');
  await saveArtifact(page.locator('#panel-3d'), 'page-inspect-board.png');

  const missing = await brixel('inspect', 'Q7');
  assert.equal(missing.status, 1);
  assert.equal(missing.stderr.split('\n')[0], 'ERROR: inspect failed: feature "Q7" not found');

  const cleared = await brixel('inspect', '--clear');
  assert.equal(cleared.stdout, 'OK: inspect card cleared\n');
  c = await card();
  assert.equal(c.visible, false);
  assert.equal(c.button, true);
  assert.equal(c.tool, 'inspect');
});

test("a component card's MPN, manufacturer and datasheet: the PCB record's, else the source_component's", async () => {
  const rows = await page.evaluate(() => {
    const parts = [
      ['both', { manufacturer_part_number: 'PCB-1', manufacturer: 'PcbCo' }, { manufacturer_part_number: 'SRC-1', manufacturer: 'SrcCo', datasheet_url: 'https://x.invalid/ds.pdf' }],
      ['source only', {}, { manufacturer_part_number: 'SRC-2', manufacturer: 'SrcCo', datasheet_url: 'https://x.invalid/2.pdf' }],
      ['blank on the PCB', { manufacturer_part_number: '  ' }, { manufacturer_part_number: 'SRC-3' }],
      ['neither', {}, { manufacturer_part_number: 7 }],
    ];
    const doc = parts.flatMap(([name, pcb, src], i) => [
      { type: 'source_component', source_component_id: 'sc' + i, name, ftype: 'simple_chip', ...src },
      { type: 'pcb_component', pcb_component_id: 'pc' + i, source_component_id: 'sc' + i, center: { x: i, y: 0 }, width: 1, height: 1, ...pcb },
    ]);
    const saved = window._inspectIndex;
    try {
      window._inspectIndex = _buildInspectIndex(doc);
      const out = {};
      for (const f of _featuresFromCircuit(doc, window._inspectIndex).filter((g) => g.kind === 'chip')) {
        renderInspectCard(f);
        const { MPN, Manufacturer, Datasheet } = window.__cardState().rows;
        out[f.name] = [MPN, Manufacturer, Datasheet];
      }
      return out;
    } finally {
      window._inspectIndex = saved;
      inspectClear();
    }
  });
  const none = 'muted:Not in circuit.json today.';
  assert.deepEqual(rows, {
    both: ['PCB-1', 'PcbCo', 'https://x.invalid/ds.pdf'],
    'source only': ['SRC-2', 'SrcCo', 'https://x.invalid/2.pdf'],
    'blank on the PCB': ['SRC-3', none, none],
    neither: ['muted:Not in circuit.json today. Filed upstream as TSCIRCUIT_FEATURE_REQUESTS.md §5.', none, none],
  });
});

test('Escape with a pinned card turns Inspect off in one press; key I turns it on again', async () => {
  assert.equal((await brixel('inspect', 'C1')).status, 0);
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  await page.keyboard.press('Escape');
  let c = await card();
  assert.deepEqual([c.visible, c.button, c.tool], [false, false, null]);
  await page.keyboard.press('i');
  c = await card();
  assert.deepEqual([c.button, c.tool], [true, 'inspect']);
  await page.keyboard.press('i');
  assert.equal((await card()).tool, null);
});

test('cards: net flags, direct-trace peers, machine contacts, vias and escaped text', async () => {
  const cards = await page.evaluate(() => {
    const doc = [
      { type: 'source_component', source_component_id: 'sc1', name: 'U<b>1</b>', ftype: 'simple_chip' },
      { type: 'pcb_component', pcb_component_id: 'pc1', source_component_id: 'sc1', center: { x: 1, y: 2 }, width: 3, height: 2 },
      { type: 'source_component', source_component_id: 'sc2', name: 'MP3' },
      { type: 'pcb_component', pcb_component_id: 'pc2', source_component_id: 'sc2', center: { x: 9, y: 9 } },
      { type: 'source_net', source_net_id: 'n1', name: 'GND', is_ground: true },
      { type: 'source_port', source_port_id: 'a', source_component_id: 'sc1', name: 'GND', pin_number: 1 },
      { type: 'source_port', source_port_id: 'b', source_component_id: 'sc1', pin_number: 2 },
      { type: 'source_port', source_port_id: 'm', source_component_id: 'sc2', pin_number: 1 },
      ...['p1', 'p2', 'p3', 'p4', 'p5', 'p6'].map((id, i) => ({ type: 'source_port', source_port_id: id, source_component_id: 'sc1', name: 'P' + (i + 1) })),
      { type: 'source_trace', source_trace_id: 't0', connected_source_port_ids: ['a'], connected_source_net_ids: ['n1'] },
      { type: 'source_trace', source_trace_id: 't1', connected_source_port_ids: ['b', 'p1', 'p2', 'p3', 'p4', 'p5', 'p6'], connected_source_net_ids: [] },
      { type: 'pcb_port', pcb_port_id: 'pa', source_port_id: 'a' },
      { type: 'pcb_port', pcb_port_id: 'pb', source_port_id: 'b' },
      { type: 'pcb_port', pcb_port_id: 'pm', source_port_id: 'm' },
      { type: 'pcb_smtpad', pcb_smtpad_id: 's1', pcb_component_id: 'pc1', pcb_port_id: 'pa', x: 0, y: 2, width: 0.6, height: 0.4, port_hints: ['1'] },
      { type: 'pcb_smtpad', pcb_smtpad_id: 's2', pcb_component_id: 'pc1', pcb_port_id: 'pb', x: 2, y: 2, width: 0.6, height: 0.4, is_covered_with_solder_mask: true },
      { type: 'pcb_plated_hole', pcb_plated_hole_id: 'h1', pcb_component_id: 'pc2', pcb_port_id: 'pm', x: 9, y: 9, outer_diameter: 2, hole_diameter: 1.2, layers: ['top', 'bottom'] },
      { type: 'pcb_via', pcb_via_id: 'v1', x: 5, y: 5, outer_diameter: 0.6, hole_diameter: 0.3, from_layer: 'top', to_layer: 'bottom', source_net_id: 'n1' },
      { type: 'pcb_silkscreen_text', pcb_silkscreen_text_id: 'st', text: "<i>R&D's</i>", anchor_position: { x: 3, y: 3 }, font_size: 1 },
    ];
    const saved = window._inspectIndex;
    const savedPinned = inspectCardPinned;
    try {
      window._inspectIndex = _buildInspectIndex(doc);
      const feats = _featuresFromCircuit(doc, window._inspectIndex);
      inspectCardPinned = false;
      const out = {};
      for (const f of feats) {
        if (f.kind === 'board_edge') continue;
        renderInspectCard(f);
        const card = document.getElementById('inspect-card');
        out[f.kind + ':' + (f.pcbSmtpadId || f.label)] = { html: card.innerHTML.includes('<b>') || card.innerHTML.includes('<i>'), ...window.__cardState() };
      }
      return out;
    } finally {
      window._inspectIndex = saved;
      inspectCardPinned = savedPinned;
      inspectClear();
    }
  });
  const gndPad = cards['pad:s1'];
  assert.equal(gndPad.kind, 'PAD');
  assert.equal(gndPad.title, 'U<b>1</b>.GND');
  assert.equal(gndPad.rows['Pin #'], '1');
  assert.equal(gndPad.rows.Net, 'GND  [GND]');
  assert.equal(gndPad.rows.Connected, 'per schematic');
  assert.equal(gndPad.rows['Solder mask'], 'opening (exposed copper)');
  assert.equal(gndPad.foot, 'Click card to pin. Esc to unpin.');

  const peerPad = cards['pad:s2'];
  assert.equal(peerPad.title, 'U<b>1</b>.pin2');
  assert.equal(peerPad.rows['Connects to'], 'U<b>1</b>.P1, U<b>1</b>.P2, U<b>1</b>.P3, U<b>1</b>.P4 (+2 more)');
  assert.equal(peerPad.rows.Via, '1 direct trace');
  assert.equal(peerPad.rows['Solder mask'], 'covered');

  const hole = cards['hole:MP3'];
  assert.equal(hole.kind, 'MACHINE CONTACT');
  assert.equal(hole.rows.Role, 'Mechanical only');
  assert.equal(hole.rows['Drill Ø'], '1.200 mm');
  assert.equal(hole.rows['Pad Ø'], '2.000 mm');
  assert.equal(hole.rows.Layers, 'top, bottom');
  assert.equal(hole.rows.Net, 'muted:No source_trace references this port — literal airwire.');

  const via = cards['via:via'];
  assert.deepEqual([via.kind, via.title, via.rows.Bridges, via.rows.Net, via.foot], ['VIA', 'Via', 'top → bottom', 'GND', 'Physical trace visible in the PCB tab.']);

  const silk = cards[`silk:"<i>R&D's</i>"`];
  assert.deepEqual([silk.kind, silk.title, silk.rows.Text, silk.rows.Labels], ['SILKSCREEN', "<i>R&D's</i>", `"<i>R&D's</i>"`, 'board-level']);

  const chip = cards['chip:U<b>1</b>'];
  assert.equal(chip.rows.Pins, '8');
  for (const [key, c] of Object.entries(cards)) assert.equal(c.html, false, `${key}: text from the board stays text`);
});

// Where a board point shows on the canvas, in page pixels.
function screenOf(x, y) {
  const B = Velk3DViewer.BABYLON;
  const scene = viewer.getScene();
  const engine = scene.getEngine();
  const rect = engine.getRenderingCanvas().getBoundingClientRect();
  const w = engine.getRenderWidth();
  const h = engine.getRenderHeight();
  const world = new B.Vector3(x * window._mapSx, y * window._mapSy, window._boardTopZ);
  const p = B.Vector3.Project(world, B.Matrix.Identity(), scene.getTransformMatrix(), viewer.getCamera().viewport.toGlobal(w, h));
  return { x: rect.left + (p.x * rect.width) / w, y: rect.top + (p.y * rect.height) / h };
}

test('hovering a pad with Inspect on shows its card beside the cursor; a click on the card pins it', async () => {
  // R1's outer pad, off its body
  const at = await page.evaluate(`(${screenOf})(-6.825 - 0.25, -4)`);
  await page.evaluate(() => toggleInspect());
  await page.mouse.move(at.x - 3, at.y - 3);
  await page.mouse.move(at.x, at.y, { steps: 3 });
  await waitForPage(page, () => document.getElementById('inspect-card').classList.contains('visible'), { timeoutMs: 30000 });
  let c = await card();
  assert.equal(c.kind, 'PAD');
  assert.equal(c.title, 'R1.pin1');
  assert.equal(c.pinned, false);
  const box = await page.evaluate(() => document.getElementById('inspect-card').getBoundingClientRect().toJSON());
  assert.ok(box.left >= 8 && box.top >= 8, JSON.stringify(box));
  await page.$eval('#inspect-card', (el) => el.click());
  c = await card();
  assert.equal(c.pinned, true);
  assert.equal(c.foot, 'Pinned. Esc or click elsewhere to unpin.');
  await page.evaluate(() => toggleInspect());
  assert.equal((await card()).visible, false);
});

function hudState() {
  const bar = document.getElementById('measure-bar');
  const text = (id) => document.getElementById(id).textContent;
  const shown = (id) => document.getElementById(id).style.display !== 'none';
  return {
    visible: bar.classList.contains('visible'),
    any: bar.classList.contains('has-any'),
    results: bar.classList.contains('has-results'),
    what: text('mb-what'),
    distance: text('mb-distance'),
    angle: text('mb-angle'),
    dx: shown('mb-dx') ? text('mb-dx') : null,
    dy: shown('mb-dy') ? text('mb-dy') : null,
    dz: shown('mb-dz') ? text('mb-dz') : null,
    hud: ['mb-hud-d', 'mb-hud-dx', 'mb-hud-dy', 'mb-hud-dz'].filter(shown).map(text),
    blocks: Array.from(document.querySelectorAll('#mb-selections .mb-sel')).map((b) => ({
      title: b.querySelector('.mb-sel-title').textContent,
      type: b.querySelector('.mb-sel-type').textContent,
      rows: Array.from(b.querySelectorAll('.mb-sel-rows .mb-k')).map((k) => k.textContent + '=' + k.nextSibling.textContent),
    })),
    markers: viewer.getScene().meshes.filter((m) => /^measureSel\d$/.test(m.name)).map((m) => m.name),
    button: document.getElementById('tb-measure').classList.contains('active'),
    tool: activeTool,
  };
}
const hud = () => page.evaluate(() => window.__hudState());

test('brixel measure between two components fills the HUD; an unknown name leaves it empty', async () => {
  await page.evaluate(`window.__hudState = ${hudState}`);
  await page.evaluate(() => toggleInspect());
  const scale = await page.evaluate(() => [window._mapSx, window._mapSy]);
  assert.deepEqual(scale, [1, 1], 'the fixture maps board millimetres one to one');
  const r = await brixel('measure', 'U1', 'J1');
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout, 'OK: measured U1 → J1 = 11.000 mm\n');
  const s = await hud();
  assert.equal(s.tool, 'measure', 'Measure took over from Inspect');
  assert.equal((await card()).button, false);
  assert.deepEqual([s.visible, s.any, s.results, s.button], [true, true, true, true]);
  assert.equal(s.what, 'U1  →  J1');
  assert.equal(s.distance, '11.000 mm (433 mil)');
  assert.equal(s.angle, '0.00 deg');
  assert.deepEqual([s.dx, s.dy, s.dz], ['+11.000 mm (433 mil)', null, null]);
  assert.deepEqual(s.hud, ['11.000 mm (433 mil)U1 → J1', 'ΔX +11.000 mm (433 mil)']);
  assert.deepEqual(s.markers, ['measureSel1', 'measureSel2']);
  assert.equal(s.blocks.length, 2);
  assert.deepEqual(s.blocks[0].title, 'Selection 1');
  assert.equal(s.blocks[0].type, 'Chip · U1');
  assert.deepEqual(s.blocks[0].rows.slice(0, 3), ['Name=U1', 'Width=5.300 mm (209 mil)', 'Height=4.410 mm (174 mil)']);
  assert.deepEqual(s.blocks[1].rows.slice(3, 5), ['X=11.000 mm (433 mil)', 'Y=0.000 mm (0 mil)']);
  // with Measure on, a chip is tinted rather than haloed, so it stays readable
  const tinted = await page.evaluate(() => componentMap.get('U1').meshes.some((m) => m.renderOverlay));
  assert.equal(tinted, true);
  await saveArtifact(page.locator('#panel-3d'), 'page-measure-u1-j1.png');

  // precision 1 rewrites what is shown
  await page.evaluate(() => {
    const sel = document.getElementById('mb-precision');
    sel.value = '1';
    sel.dispatchEvent(new Event('change'));
  });
  const p1 = await hud();
  assert.equal(p1.distance, '11.0 mm (433 mil)');
  assert.equal(p1.blocks[0].rows[1], 'Width=5.3 mm (209 mil)');
  await page.evaluate(() => {
    const sel = document.getElementById('mb-precision');
    sel.value = '3';
    sel.dispatchEvent(new Event('change'));
  });

  const missing = await brixel('measure', 'U1', 'nosuch');
  assert.equal(missing.status, 1);
  assert.equal(missing.stderr.split('\n')[0], 'ERROR: measurement failed: feature "nosuch" not found');
  const m = await hud();
  assert.deepEqual([m.visible, m.any, m.results, m.markers.length, m.blocks.length], [true, false, false, 0, 0]);
  assert.equal(m.distance, '—');
  const off = await page.evaluate(() => componentMap.get('U1').meshes.some((x) => x.renderOverlay));
  assert.equal(off, false, 'clearing took the tint away');
});

test('fmt and fmtSigned: precision, secondary units and the minus sign', async () => {
  const out = await page.evaluate(() => {
    const saved = [measurePrecision, measureSecondary];
    const rows = [];
    for (const [prec, unit, mm] of [[3, 'mil', 3], [3, 'in', 25.4], [1, 'none', 2.26], [4, 'mil', 0.1], [2, 'in', -1.5]]) {
      measurePrecision = prec;
      measureSecondary = unit;
      rows.push([fmt(Math.abs(mm)), fmtSigned(mm)]);
    }
    [measurePrecision, measureSecondary] = saved;
    return rows;
  });
  assert.deepEqual(out, [
    ['3.000 mm (118 mil)', '+3.000 mm (118 mil)'],
    ['25.400 mm (1.0000 in)', '+25.400 mm (1.0000 in)'],
    ['2.3 mm', '+2.3 mm'],
    ['0.1000 mm (4 mil)', '+0.1000 mm (4 mil)'],
    ['1.50 mm (0.059 in)', '−1.50 mm (0.059 in)'],
  ]);
});

test('two board edges give their gap and angle', async () => {
  const out = await page.evaluate(() => {
    const edge = (label) => pcbFeatures.find((f) => f.label === label);
    const run = (a, b) => {
      clearAllSelections();
      for (const f of [edge(a), edge(b)]) {
        measureSelections.push({ type: 'board_edge', feature: f, pos: new Velk3DViewer.BABYLON.Vector3(f.x, f.y, featureSurfaceZ(f)), tagged: false });
      }
      recomputeDistance();
      renderSelections();
      const s = window.__hudState();
      return [s.distance, s.angle, s.what, s.blocks[0].rows];
    };
    const rows = [run('board top', 'board bottom'), run('board top', 'board left')];
    clearAllSelections();
    return rows;
  });
  assert.deepEqual(out, [
    ['20.000 mm (787 mil)', '0.00 deg', 'board top  →  board bottom',
      ['Length=30.000 mm (1181 mil)', 'Span=X: -15.000 mm (-591 mil) → 15.000 mm (591 mil)', 'At Y=10.000 mm (394 mil)']],
    ['0.000 mm (0 mil)', '90.00 deg', 'board top  →  board left',
      ['Length=30.000 mm (1181 mil)', 'Span=X: -15.000 mm (-591 mil) → 15.000 mm (591 mil)', 'At Y=10.000 mm (394 mil)']],
  ]);
});

test('clicks on the canvas: a drag places nothing, a click snaps to a pad; Escape steps back and then closes', async () => {
  // R1's outer pad, off its body
  const at = await page.evaluate(`(${screenOf})(-6.825 - 0.25, -4)`);
  await page.mouse.move(at.x, at.y);
  await page.mouse.down();
  await page.mouse.move(at.x + 6, at.y, { steps: 2 });
  await page.mouse.up();
  assert.equal((await hud()).blocks.length, 0, 'a 6 px drag is an orbit');
  await page.mouse.move(at.x, at.y);
  await page.mouse.down();
  await page.mouse.move(at.x + 4, at.y, { steps: 2 });
  await page.mouse.up();
  let s = await hud();
  assert.equal(s.blocks.length, 1, 'a 4 px wobble still picks');
  assert.equal(s.blocks[0].type, 'Pad · R1.1');
  assert.deepEqual(s.blocks[0].rows.slice(0, 3), ['Width=0.800 mm (31 mil)', 'Height=0.950 mm (37 mil)', 'Layer=top']);
  assert.deepEqual(s.markers, ['measureSel1']);
  assert.equal(await page.evaluate(() => document.getElementById('mb-hud-1').style.display), 'block');

  const other = await page.evaluate(`(${screenOf})(-5.175 + 0.25, -4)`);
  await page.mouse.move(other.x, other.y);
  await waitForPage(page, () => _measure.hoverFeature && _measure.hoverFeature.label === 'R1.2', { timeoutMs: 30000 });
  await page.mouse.click(other.x, other.y);
  s = await hud();
  assert.equal(s.blocks[1].type, 'Pad · R1.2');
  assert.equal(s.what, 'R1.1  →  R1.2');
  assert.equal(s.distance, '1.650 mm (65 mil)');
  // a third click does nothing
  await page.mouse.click(at.x, at.y);
  assert.equal((await hud()).blocks.length, 2);

  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.getElementById('toast').textContent), 'selection 2 removed');
  assert.equal((await hud()).blocks.length, 1);
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.getElementById('toast').textContent), 'all selections cleared');
  s = await hud();
  assert.deepEqual([s.any, s.markers.length], [false, 0]);
  await page.keyboard.press('Escape');
  s = await hud();
  assert.deepEqual([s.visible, s.button, s.tool], [false, false, null]);
});

test('HUD controls: filters, snap points, fold and close', async () => {
  await page.evaluate(() => toggleMeasure());
  const step = (fn) => page.evaluate(fn);
  const toastText = () => page.evaluate(() => document.getElementById('toast').textContent);
  await step(() => document.querySelector('.mb-filter[data-filter="edge"]').click());
  assert.equal(await toastText(), 'filter: edge');
  assert.deepEqual(await step(() => [measureFilter, Array.from(document.querySelectorAll('.mb-filter.active')).map((b) => b.dataset.filter)]), ['edge', ['edge']]);
  await step(() => document.getElementById('mb-snap-check').click());
  assert.equal(await toastText(), 'Show snap points: on');
  await step(() => document.getElementById('mb-snap-check').click());
  assert.equal(await toastText(), 'Show snap points: off');
  await step(() => document.querySelector('.mb-filter[data-filter="smart"]').click());
  await step(() => document.getElementById('mb-minus').click());
  assert.equal(await step(() => document.getElementById('measure-bar').classList.contains('collapsed')), true);
  await step(() => document.getElementById('mb-header').dispatchEvent(new MouseEvent('dblclick', { bubbles: true })));
  assert.equal(await step(() => document.getElementById('measure-bar').classList.contains('collapsed')), false);
  await step(() => document.getElementById('mb-close').click());
  assert.equal(await toastText(), 'measure: off');
  const s = await hud();
  assert.deepEqual([s.visible, s.button, s.tool], [false, false, null]);
});

test('without circuit.json the table is empty and both window functions say so', async () => {
  const out = await page.evaluate(async () => {
    const saved = { features: pcbFeatures, fetch: window.fetch };
    window.fetch = (url, opts) => (String(url) === 'circuit.json' ? Promise.resolve(new Response('', { status: 404 })) : saved.fetch(url, opts));
    forgetCircuitJson();
    try {
      const built = await buildPcbFeatureTable();
      pcbFeatures = [];
      return { built, measure: measureBetween('U1', 'J1'), inspect: inspectFeature('board') };
    } finally {
      window.fetch = saved.fetch;
      pcbFeatures = saved.features;
      if (activeTool) (activeTool === 'measure' ? toggleMeasure : toggleInspect)();
    }
  });
  assert.deepEqual(out, { built: null, measure: { error: 'pcbFeatures not built yet' }, inspect: { error: 'pcbFeatures not built yet' } });
});
