// The PCB and schematic panels, the re-run button and the Parts inspector in
// headless Chromium, on the real soic-blinker build.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { artifactPath, openPage, saveArtifact, waitForPage } from '../helpers/browser.mjs';
import { openBoardSession, pngStats } from '../helpers/page_checks.mjs';

let server;
let context;
let page;
let close;
before(async () => ({ server, context, page, close } = await openBoardSession({ viewport: { width: 1024, height: 640 } })));
after(() => close && close());

function drawingShown(kind) {
  return waitForPage(page, (k) => {
    const img = document.querySelector('#' + k + '-stage img.svg-drawing');
    return !!img && img.complete && img.naturalWidth > 0;
  }, { arg: kind, timeoutMs: 20000 });
}

function panzoom(kind) {
  return page.evaluate((k) => ({ ..._svgPanzoom(k).state }), kind);
}

test('the PCB and schematic tabs show the build drawings as images, fitted', async () => {
  for (const [kind, w, h] of [['pcb', 800, 600], ['schematic', 1200, 600]]) {
    await page.click(`.tab-primary[data-panel="${kind}"]`);
    await drawingShown(kind);
    const got = await page.evaluate((k) => {
      const stage = document.getElementById(k + '-stage');
      const vp = document.getElementById(k + '-viewport');
      const img = stage.querySelector('img');
      return { src: img.src.slice(0, 5), children: stage.children.length, svg: !!stage.querySelector('svg, script'),
        vw: vp.clientWidth, vh: vp.clientHeight, flag: window['_' + k + 'Loaded'],
        size: [img.style.width, img.style.height], state: { ..._svgPanzoom(k).state } };
    }, kind);
    assert.deepEqual([got.src, got.children, got.svg, got.flag], ['data:', 1, false, true]);
    assert.deepEqual(got.size, [`${w}px`, `${h}px`]);
    const scale = 0.92 * Math.min(got.vw / w, got.vh / h);
    assert.ok(Math.abs(got.state.scale - scale) < 1e-9, JSON.stringify(got));
    assert.ok(Math.abs(got.state.ox - (got.vw - w * scale) / 2) < 1e-9 && Math.abs(got.state.oy - (got.vh - h * scale) / 2) < 1e-9);
    const png = await page.locator(`#${kind}-viewport`).screenshot({ path: artifactPath(`panel-${kind}.png`) });
    const stats = await pngStats(context, png);
    assert.ok(stats.colours > 8, `${kind}: only ${stats.colours} colours`);
  }
});

test('wheel zooms about the pointer and a drag pans', async () => {
  await page.click('.tab-primary[data-panel="pcb"]');
  const vp = await page.locator('#pcb-viewport').boundingBox();
  const s0 = await panzoom('pcb');
  await page.mouse.move(vp.x + 100, vp.y + 80);
  await page.mouse.wheel(0, -100);
  await waitForPage(page, (s) => _svgPanzoom('pcb').state.scale !== s, { arg: s0.scale });
  const s1 = await panzoom('pcb');
  assert.ok(Math.abs(s1.scale - s0.scale * 1.15) < 1e-9);
  assert.ok(Math.abs(s1.ox - (100 - 1.15 * (100 - s0.ox))) < 1e-9 && Math.abs(s1.oy - (80 - 1.15 * (80 - s0.oy))) < 1e-9);
  await page.mouse.wheel(0, 100);
  await waitForPage(page, (s) => _svgPanzoom('pcb').state.scale !== s, { arg: s1.scale });
  assert.ok(Math.abs((await panzoom('pcb')).scale - s0.scale) < 1e-9);

  const s2 = await panzoom('pcb');
  await page.mouse.move(vp.x + 200, vp.y + 200);
  await page.mouse.down();
  assert.equal(await page.evaluate(() => document.getElementById('pcb-viewport').classList.contains('dragging')), true);
  await page.mouse.move(vp.x + 240, vp.y + 230, { steps: 3 });
  await page.mouse.up();
  const s3 = await panzoom('pcb');
  assert.deepEqual([s3.ox - s2.ox, s3.oy - s2.oy, s3.dragging], [40, 30, false]);

  // A 1000 x 500 drawing in a 1000 x 1000 viewport: 0.92, centred vertically.
  const fit = await page.evaluate(() => {
    const vpEl = document.createElement('div');
    vpEl.id = 'fit-test-vp';
    vpEl.style.cssText = 'position:fixed;left:0;top:0;width:1000px;height:1000px';
    const st = document.createElement('div');
    st.id = 'fit-test-stage';
    vpEl.appendChild(st);
    document.body.appendChild(vpEl);
    const pz = setupPanzoom('fit-test-vp', 'fit-test-stage');
    pz.fit(1000, 500);
    const out = { ...pz.state, transform: st.style.transform };
    vpEl.remove();
    const sizes = ['<svg width="1000" height="500"/>', '<svg width="10px" height="20px" viewBox="0 0 5 5"/>',
      '<svg width="100%" height="100%" viewBox="0 0 300 200"/>', '<svg/>', 'not svg'].map(svgDrawingSize);
    return { scale: out.scale, ox: out.ox, oy: out.oy, transform: out.transform, sizes };
  });
  assert.deepEqual(fit, { scale: 0.92, ox: 40, oy: 270, transform: 'translate(40px, 270px) scale(0.92)', sizes: [
    { width: 1000, height: 500 }, { width: 10, height: 20 }, { width: 300, height: 200 }, { width: 800, height: 600 }, { width: 800, height: 600 }] });
});

test('a missing or failing drawing shows its note, and the next visit loads again', async () => {
  const svg = path.join(server.projectDir, 'dist', 'lib', 'index', 'pcb.svg');
  fs.renameSync(svg, svg + '.away');
  try {
    await page.click('.tab-primary[data-panel="3d"]');
    await page.evaluate(() => { window._pcbLoaded = false; });
    await page.click('.tab-primary[data-panel="pcb"]');
    await waitForPage(page, () => !!document.querySelector('#pcb-stage .svg-empty-note'));
    assert.deepEqual(await page.evaluate(() => [document.querySelector('#pcb-stage').textContent,
      document.querySelector('#pcb-stage code').textContent, window._pcbLoaded]),
    ['PCB not built yet — run bunx tsci build lib/index.tsx --svgs', 'bunx tsci build lib/index.tsx --svgs', false]);
  } finally {
    fs.renameSync(svg + '.away', svg);
  }
  await page.route('**/schematic.svg*', (route) => route.abort());
  try {
    await page.evaluate(() => { window._schematicLoaded = false; });
    await page.click('.tab-primary[data-panel="schematic"]');
    await waitForPage(page, () => /^Schematic load failed: /.test(document.getElementById('schematic-stage').textContent));
  } finally {
    await page.unroute('**/schematic.svg*');
  }
  await page.click('.tab-primary[data-panel="pcb"]');
  await drawingShown('pcb');
  await page.click('.tab-primary[data-panel="schematic"]');
  await drawingShown('schematic');

  // Opened on #schematic, the page loads the drawing at once.
  const other = await context.newPage();
  try {
    other.consoleLines = [];
    await other.goto(server.url + '#schematic', { waitUntil: 'domcontentloaded' });
    await waitForPage(other, () => {
      const img = document.querySelector('#schematic-stage img');
      return document.getElementById('panel-schematic').classList.contains('active') && !!img && img.naturalWidth > 0;
    }, { timeoutMs: 30000 });
  } finally {
    await other.close();
  }
});

test('the re-run button posts, shows its outcome and reloads the model', async () => {
  const label = () => page.evaluate(() => {
    const b = document.getElementById('btn-rerun');
    return [b.textContent, b.disabled];
  });
  const waitLabel = (text) => waitForPage(page, (t) => document.getElementById('btn-rerun').textContent === t, { arg: text, timeoutMs: 15000 });
  assert.deepEqual(await label(), ['⟳ Re-run autorouter', false]);

  // The test server has no tsci dev to push the sources into.
  await page.click('#btn-rerun');
  await waitLabel('⚠ Failed');
  await waitLabel('⟳ Re-run autorouter');

  const urls = [];
  let release;
  await page.route('**/rerun*', async (route) => {
    urls.push(route.request().url());
    await new Promise((r) => { release = r; });
    await route.fulfill({ status: 204 });
  });
  try {
    const loads = page.consoleLines.filter((l) => l.includes('[3d] GLB loaded')).length;
    await page.click('#btn-rerun', { modifiers: ['Shift'] });
    await waitForPage(page, () => document.getElementById('btn-rerun').disabled);
    assert.deepEqual(await label(), ['⟳ Running (clean)…', true]);
    while (!release) await new Promise((r) => setTimeout(r, 20));
    release();
    await waitLabel('⟳ Re-ran (clean)');
    assert.equal((await label())[1], false);
    assert.deepEqual(urls.map((u) => new URL(u).pathname + new URL(u).search), ['/rerun?clean=1']);
    await waitLabel('⟳ Re-run autorouter');
    const deadline = Date.now() + 120000;
    while (page.consoleLines.filter((l) => l.includes('[3d] GLB loaded')).length === loads) {
      assert.ok(Date.now() < deadline, 'the model was not reloaded');
      await page.waitForEvent('console', { timeout: 1000 }).catch(() => {});
    }
    assert.deepEqual(await page.evaluate(() => [window._pcbLoaded, window._schematicLoaded]), [false, false]);
  } finally {
    await page.unroute('**/rerun*');
  }

  await page.route('**/rerun*', (route) => route.abort());
  try {
    await page.click('#btn-rerun');
    await waitLabel('⚠ Error');
    await waitLabel('⟳ Re-run autorouter');
  } finally {
    await page.unroute('**/rerun*');
  }
});

test('the Parts tab lists the board and checks footprint against body', async () => {
  await page.click('.tab-primary[data-panel="parts"]');
  const list = () => page.evaluate(() => [...document.querySelectorAll('#parts-list-items .parts-group')].map((g) => ({
    label: g.querySelector('.parts-group-label').textContent,
    count: g.querySelector('.parts-group-count').textContent,
    collapsed: g.classList.contains('collapsed'),
    rows: [...g.querySelectorAll('.parts-row')].map((r) => [...r.children].map((c) => c.textContent)),
  })));
  await waitForPage(page, () => document.querySelectorAll('#parts-list-items .parts-row').length === 5);
  assert.deepEqual(await list(), [
    { label: 'Chips', count: '1', collapsed: false, rows: [['chip', 'U1']] },
    { label: 'Connectors', count: '1', collapsed: false, rows: [['connector', 'J1']] },
    { label: 'LEDs', count: '1', collapsed: false, rows: [['led', 'D1', 'red']] },
    { label: 'Resistors', count: '1', collapsed: false, rows: [['resistor', 'R1', '330Ω']] },
    { label: 'Capacitors', count: '1', collapsed: false, rows: [['capacitor', 'C1', '100nF']] },
  ]);
  const detail = () => page.evaluate(() => {
    const body = document.getElementById('parts-detail-body');
    const grid = [...body.querySelectorAll('.parts-grid > div')].map((d) => d.textContent);
    const pairs = [];
    for (let i = 0; i < grid.length; i += 2) pairs.push([grid[i], grid[i + 1]]);
    return {
      title: body.querySelector('.parts-title') && body.querySelector('.parts-title').textContent,
      sub: body.querySelector('.parts-sub') && body.querySelector('.parts-sub').textContent,
      text: body.textContent,
      grid: Object.fromEntries(pairs),
      verdictColour: body.querySelector('.parts-grid > div:last-child') && getComputedStyle(body.querySelector('.parts-grid > div:last-child')).color,
      cells: [...body.querySelectorAll('.parts-cell')].map((c) => [...c.querySelectorAll('.parts-cell-title, .parts-cell-line')].map((l) => l.textContent)),
      drawings: body.querySelectorAll('.parts-cell svg').length,
      active: [...document.querySelectorAll('.parts-row.active')].map((r) => r.dataset.name),
      empty: document.getElementById('parts-detail-empty').style.display,
    };
  });
  await page.click('#parts-list-items .parts-row[data-name="J1"]');
  await waitForPage(page, () => !!document.querySelector('#parts-detail-body .parts-title'));
  const j1 = await detail();
  assert.equal(j1.title, 'J1');
  assert.equal(j1.sub, 'PZ254V-11-02P');
  assert.deepEqual(j1.active, ['J1']);
  assert.equal(j1.empty, 'none');
  assert.deepEqual(j1.grid, {
    Footprint: '0 SMT pads · 2 plated holes · 0 drill holes',
    'pcb_component.center': '(11.00, 0.00) · rotation 0°',
    'Pad centroid (world)': '—',
    'cad body (world)': '(11.00, 0.00) · rot.z 0°',
    'Mouth direction': '(0.00, 1.00) ≈ north',
    'Body ↔ hole distances': '1.27 mm, 1.27 mm',
    Invariant: '✓ distances rotation-invariant (computed in local frame before rotation)',
  });
  assert.equal(j1.verdictColour, 'rgb(74, 222, 128)');
  assert.equal(j1.drawings, 4);
  assert.deepEqual(j1.cells.map((c) => c[0]), ['pcbRotation = 0°  ← current', 'pcbRotation = 90°', 'pcbRotation = 180°', 'pcbRotation = 270°']);
  assert.deepEqual(j1.cells[0].slice(1), ['pads x: 0.00 to 0.00', 'pads y: 0.00 to 0.00', 'body: (0.00, 0.00)']);
  assert.match(j1.text, /Root component — layout at each pcbRotation:▓ SMT pad● Plated hole● Drill hole✕ cad body centroid\+ chip origin/);

  await page.click('#parts-list-items .parts-row[data-name="U1"]');
  await waitForPage(page, () => document.querySelector('#parts-detail-body .parts-title').textContent === 'U1');
  const u1 = await detail();
  assert.equal(u1.sub, 'ATTINY85-20SU');
  assert.equal(u1.grid.Footprint, '8 SMT pads · 0 plated holes · 0 drill holes');
  assert.equal(u1.grid['Pad centroid (world)'], '(0.00, 0.00)');
  assert.equal(u1.grid['Body ↔ hole distances'], '—');
  assert.equal(u1.grid.Invariant, '✗ could not compute — missing cad_component or holes');
  assert.equal(u1.verdictColour, 'rgb(248, 113, 113)');
  assert.deepEqual(u1.cells[1].slice(1, 3), ['pads x: -1.91 to 1.91', 'pads y: -2.15 to 2.15']);
  await saveArtifact(page.locator('#panel-parts'), 'panel-parts.png');
});

test('Parts rules on a made-up board: kinds, folding, rotation marks and missing data', async () => {
  const src = (name, ftype, extra = {}) => ({ type: 'source_component', source_component_id: 'sc_' + name, name, ftype, ...extra });
  const pcb = (name, x, y, rotation) => ({ type: 'pcb_component', pcb_component_id: 'pc_' + name, source_component_id: 'sc_' + name, center: { x, y }, rotation });
  const doc = [
    ...Array.from({ length: 40 }, (_, i) => src('R' + (i + 1), 'simple_resistor', { display_resistance: '1k' })),
    ...Array.from({ length: 11 }, (_, i) => src('C' + (i + 1), 'simple_capacitor')),
    src('MP3', 'simple_chip'), src('S1', 'simple_switch'), src('X9', ''),
    src('J9', 'simple_connector', { manufacturer_part_number: 'ABC-1', supplier_part_numbers: { jlcpcb: ['C123'] } }),
    pcb('J9', 5, 5, 90),
    { type: 'pcb_plated_hole', pcb_component_id: 'pc_J9', x: 5, y: 3.73 },
    { type: 'pcb_plated_hole', pcb_component_id: 'pc_J9', x: 5, y: 6.27 },
    { type: 'cad_component', pcb_component_id: 'pc_J9', position: { x: 5, y: 5, z: 0.7 }, rotation: { x: 0, y: 0, z: 90 } },
    src('H1', ''), pcb('H1', 0, 0, 0), { type: 'pcb_hole', pcb_component_id: 'pc_H1', x: 1, y: 0 },
    src('B1', ''), pcb('B1', 0, 0, 45), { type: 'cad_component', pcb_component_id: 'pc_B1', position: { x: 0, y: 0, z: 0.7 } },
  ];
  // the page reads circuit.json once a build: the stand-ins are new builds
  const forget = () => page.evaluate(() => forgetCircuitJson());
  await page.route('**/circuit.json*', (route) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(doc) }));
  await forget();
  try {
    await page.click('.tab-primary[data-panel="parts"]');
    await waitForPage(page, () => document.querySelectorAll('#parts-list-items .parts-row').length === 57);
    const groups = await page.evaluate(() => [...document.querySelectorAll('#parts-list-items .parts-group')].map((g) => [
      g.querySelector('.parts-group-label').textContent, g.querySelectorAll('.parts-row').length, g.classList.contains('collapsed'),
      [...g.querySelectorAll('.parts-name')].slice(0, 3).map((n) => n.textContent)]));
    assert.deepEqual(groups, [
      ['Connectors', 1, false, ['J9']],
      ['Resistors', 40, true, ['R1', 'R2', 'R3']],
      ['Capacitors', 11, false, ['C1', 'C2', 'C3']],
      ['Machine pins', 1, false, ['MP3']],
      ['Misc', 4, false, ['B1', 'H1', 'S1']],
    ]);
    await page.click('.parts-group[data-kind="resistor"] .parts-group-hdr');
    assert.equal(await page.evaluate(() => document.querySelector('.parts-group[data-kind="resistor"]').classList.contains('collapsed')), false);

    const show = async (name) => {
      await page.click(`#parts-list-items .parts-row[data-name="${name}"]`);
      await waitForPage(page, (n) => {
        const t = document.querySelector('#parts-detail-body .parts-title');
        const m = document.querySelector('#parts-detail-body .parts-missing');
        return (t && t.textContent === n) || (m && m.textContent.endsWith(' ' + n));
      }, { arg: name });
      return page.evaluate(() => {
        const grid = [...document.querySelectorAll('#parts-detail-body .parts-grid > div')].map((d) => d.textContent);
        const out = {};
        for (let i = 0; i < grid.length; i += 2) out[grid[i]] = grid[i + 1];
        const sub = document.querySelector('#parts-detail-body .parts-sub');
        return { sub: sub && sub.textContent, grid: out, text: document.getElementById('parts-detail-body').textContent,
          marked: [...document.querySelectorAll('#parts-detail-body .parts-cell-title')].filter((t) => t.textContent.includes('← current')).map((t) => t.textContent) };
      });
    };
    const j9 = await show('J9');
    assert.equal(j9.sub, 'ABC-1 · JLCPCB C123');
    assert.equal(j9.grid['Mouth direction'], '(-1.00, 0.00) ≈ west');
    assert.equal(j9.grid['Body ↔ hole distances'], '1.27 mm, 1.27 mm');
    assert.deepEqual(j9.marked, ['pcbRotation = 90°  ← current']);
    const h1 = await show('H1');
    assert.deepEqual([h1.sub, h1.grid['cad body (world)'], h1.grid['Body ↔ hole distances'], h1.grid.Invariant],
      ['part', '—', '—', '✗ could not compute — missing cad_component or holes']);
    const b1 = await show('B1');
    assert.deepEqual([b1.grid.Invariant, b1.marked], ['✗ could not compute — missing cad_component or holes', []]);
    const x9 = await show('X9');
    assert.equal(x9.text, 'no pcb_component for X9');
  } finally {
    await page.unroute('**/circuit.json*');
    await forget();
  }
  await page.route('**/circuit.json*', (route) => route.fulfill({ status: 404, body: '' }));
  await forget();
  try {
    await page.click('.tab-primary[data-panel="parts"]');
    await waitForPage(page, () => document.getElementById('parts-list-items').textContent === 'circuit.json unavailable');
  } finally {
    await page.unroute('**/circuit.json*');
    await forget();
  }
});
