// Board-surface switches and the vector overlay on the real page in headless
// Chromium over the soic-blinker build: the visibility rule, the Baked
// button, stroke text from the embedded alphabet, and a screenshot region
// that changes when the vector silkscreen layer is switched.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { artifactPath } from '../helpers/browser.mjs';
import { openBoardSession, pngStats } from '../helpers/page_checks.mjs';

// SwiftShader's cost grows with the window
const VIEWPORT = { width: 960, height: 600 };

let server;
let context;
let page;
let close;
before(async () => {
  ({ server, context, page, close } = await openBoardSession({ viewport: VIEWPORT }));
  await page.evaluate(`window.surfaceState = ${surfaceState}`);
});
after(() => close && close());

function surfaceState() {
  const on = (list) => list.map((m) => m.isEnabled(false));
  const levels = viewer.getScene().textures.filter((t) => String(t.name).includes('Material')).map((t) => t.level);
  const active = (sel) => document.querySelector(sel).classList.contains('active');
  return {
    top: on(_surface.side.top),
    bottom: on(_surface.side.bottom),
    maskTop: on(_surface.maskHalf.top),
    maskBottom: on(_surface.maskHalf.bottom),
    levels,
    bakedButton: active('.co-silk-btn[data-silksource="baked"]'),
  };
}

const every = (list, value) => list.length > 0 && list.every((v) => v === value);

// Resolves after the scene has drawn two more frames.
const frames = () => page.evaluate(() => new Promise((resolve) => {
  const scene = viewer.getScene();
  let n = 0;
  const o = scene.onAfterRenderObservable.add(() => {
    if (++n === 2) {
      scene.onAfterRenderObservable.remove(o);
      resolve();
    }
  });
}));

test('the vector overlay builds from circuit.json with stroke text', async () => {
  // built the way a user builds it: an evaluation from the command line
  const r = await server.brixel(['eval', '--quiet', '--timeout-secs', '30', 'await buildSilkscreenOverlays(); return "built"']);
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout.trim(), '"built"');
  const built = await page.evaluate(async () => {
    const texts = await (await fetch('circuit.json')).json();
    const glyphSegments = texts.filter((e) => e.type === 'pcb_silkscreen_text').reduce((n, e) => n + _textToLines(e).length, 0);
    const merged = viewer.getScene().getMeshByName('silkTop_merged');
    return { glyphSegments, merged: !!merged && merged.getTotalVertices() > 0, group: merged && merged.renderingGroupId };
  });
  assert.ok(built.glyphSegments > 20, `only ${built.glyphSegments} glyph segments`);
  assert.equal(built.merged, true);
  assert.equal(built.group, 1);
  // five silkscreen paths plus every glyph segment of the five labels
  const line = page.consoleLines.find((l) => l.includes('[3d] silkscreen vector:'));
  assert.equal(line, `log: [3d] silkscreen vector: top=${5 + built.glyphSegments} bot=0 polylines; pads=14 holes=2`);
  // new meshes start visible
  const s = await page.evaluate(surfaceState);
  assert.ok(every(s.top, true) && every(s.bottom, true) && every(s.maskTop, true), JSON.stringify(s));
});

test('switches follow the visibility rule and the Baked button', async () => {
  // the model's texture resolution, on window and in the button's label
  const baked = await page.evaluate(() => [window._bakedTexRes, document.querySelector('.co-silk-btn[data-silksource="baked"]').textContent]);
  assert.ok(Number.isInteger(baked[0]) && baked[0] > 0, JSON.stringify(baked));
  assert.equal(baked[1], `Baked — ${baked[0]}×${baked[0]}`);
  const r = await server.brixel(['eval', '--quiet', '--timeout-secs', '30',
    "setSilkscreenMode('both'); setSilkLayerVisible('bottom', false); return surfaceState()"]);
  assert.equal(r.status, 0, r.stderr);
  const s = JSON.parse(r.stdout);
  assert.ok(every(s.top, true), 'top vector silkscreen shown');
  assert.ok(every(s.bottom, false), 'bottom vector layer hidden');
  assert.ok(every(s.maskTop, true) && every(s.maskBottom, true));
  assert.ok(every(s.levels, 1) && s.bakedButton);

  const cases = [
    // call, then what must hold
    [() => setBakedTextureVisible(false), (x) => every(x.levels, 0) && !x.bakedButton && every(x.top, true)],
    [() => setBakedTextureVisible(true), (x) => every(x.levels, 1) && x.bakedButton && every(x.top, true)],
    [() => setMaskLayerVisible('top', false), (x) => every(x.maskTop, false) && every(x.maskBottom, true)],
    [() => setVectorSilkscreenVisible(false), (x) => every(x.top, false) && every(x.maskBottom, false) && every(x.levels, 1)],
    [() => setSilkSourceVisible('bogus', true), (x) => every(x.top, false) && every(x.levels, 1)],
    [() => setSilkscreenMode('neither'), (x) => every(x.top, false) && every(x.levels, 0) && !x.bakedButton],
    [() => setSilkSourceVisible('baked', true), (x) => every(x.levels, 1) && x.bakedButton],
  ];
  for (const [call, holds] of cases) {
    const x = await page.evaluate(`(${call})(), surfaceState()`);
    assert.ok(holds(x), `${call}: ${JSON.stringify(x)}`);
  }

  // the Components panel's Baked button flips the baked source
  const clicked = await page.evaluate(() => {
    document.querySelector('.co-silk-btn[data-silksource="baked"]').click();
    const off = surfaceState();
    document.querySelector('.co-silk-btn[data-silksource="baked"]').click();
    return { off, on: surfaceState(), toast: document.getElementById('toast').textContent };
  });
  assert.ok(every(clicked.off.levels, 0) && !clicked.off.bakedButton, JSON.stringify(clicked.off));
  assert.ok(every(clicked.on.levels, 1) && clicked.on.bakedButton, JSON.stringify(clicked.on));
  assert.equal(clicked.toast, 'baked silkscreen: on');
  await page.evaluate(() => setSilkscreenMode('baked'));
});

test('stroke text: pen start by alignment, upright glyphs, mirrored bottom text, missing glyphs', async () => {
  const out = await page.evaluate(() => {
    const A = window.TscircuitAlphabet;
    const text = (t, extra) => _textToLines({ text: t, font_size: 1, anchor_position: { x: 10, y: 0 }, ...extra });
    const firstA = A.lineAlphabet.A[0];
    const centre = text('AB', { anchor_alignment: 'center' });
    const left = text('AB', { anchor_alignment: 'left' });
    const right = text('AB', { anchor_alignment: 'right' });
    const ys = (segs) => segs.flat().map((p) => p[1]);
    const a = text('A', { anchor_alignment: 'left' });
    const apex = Math.max(...ys(a));
    const apexX = a.flat().find((p) => p[1] === apex)[0];
    const bottom = text('A', { anchor_alignment: 'left', layer: 'bottom' });
    const turned = text('A', { anchor_alignment: 'left', ccw_rotation: 90 });
    const saved = window.TscircuitAlphabet;
    let stub;
    try {
      // a table with upper-case A only and no metrics
      window.TscircuitAlphabet = { lineAlphabet: { A: [{ x1: 0, y1: 0, x2: 1, y2: 1 }] } };
      stub = { lower: text('a', { anchor_alignment: 'left' }), missing: text('@a', { anchor_alignment: 'left' }) };
    } finally {
      window.TscircuitAlphabet = saved;
    }
    return {
      advance: A.glyphAdvanceRatio.A,
      x1: firstA.x1,
      starts: [centre, left, right].map((segs) => segs[0][0][0]),
      count: centre.length === A.lineAlphabet.A.length + A.lineAlphabet.B.length,
      // apex above the feet, roughly centred on the anchor's y
      upright: apex > Math.min(...ys(a)),
      span: [Math.min(...ys(a)), apex],
      mirroredApex: bottom.flat().find((p) => p[1] === apex)[0],
      apexX,
      turnedApex: turned.flat().reduce((best, p) => (p[0] < best[0] ? p : best)),
      stub,
    };
  });
  const eps = 1e-9;
  assert.ok(Math.abs(out.starts[0] - (10 - out.advance + out.x1)) < eps, `centre starts ${out.starts[0]}`);
  assert.ok(Math.abs(out.advance - 0.692052) < eps);
  assert.ok(Math.abs(out.starts[1] - (10 + out.x1)) < eps);
  assert.ok(Math.abs(out.starts[2] - (10 - 2 * out.advance + out.x1)) < eps);
  assert.equal(out.count, true);
  assert.equal(out.upright, true);
  assert.ok(out.span[0] > -0.5 && out.span[1] < 0.5, `glyph spans ${out.span} around the anchor`);
  assert.ok(Math.abs(out.mirroredApex - (20 - out.apexX)) < eps, 'bottom text mirrored about the anchor');
  // turned a quarter to the left, the apex points to -x
  assert.ok(Math.abs(out.turnedApex[0] - (10 - out.span[1])) < eps, JSON.stringify(out.turnedApex));
  // lower case falls back to upper case; "@" has no glyph and only advances (0.692 without metrics)
  const seg = (x0) => [[x0, -0.375], [x0 + 1, 0.625]];
  assert.deepEqual(out.stub.lower, [seg(10)]);
  assert.equal(out.stub.missing.length, 1);
  assert.ok(Math.abs(out.stub.missing[0][0][0] - 10.692) < eps);
});

test('silkscreen circles and paths: segments and default widths', async () => {
  const out = await page.evaluate(() => {
    const p = _silkscreenPolylines([
      { type: 'pcb_silkscreen_circle', center: { x: 0, y: 0 }, radius: 0.3, layer: 'top' },
      { type: 'pcb_silkscreen_circle', center: { x: 0, y: 0 }, radius: 1, layer: 'bottom', stroke_width: 0.2 },
      { type: 'pcb_silkscreen_path', route: [{ x: 0, y: 0 }, { x: 1, y: 0 }] },
      { type: 'pcb_silkscreen_path', route: [{ x: 0, y: 0 }] },
    ]);
    const shape = (l) => ({ points: l.pts.length, width: l.width, closed: l.pts[0].join() === l.pts[l.pts.length - 1].join() });
    return { top: p.top.map(shape), bottom: p.bottom.map(shape) };
  });
  assert.deepEqual(out, {
    top: [{ points: 13, width: 0.066, closed: true }, { points: 2, width: 0.11, closed: false }],
    bottom: [{ points: 25, width: 0.2, closed: true }],
  });
});

test('the U1 label drawn from the alphabet disappears with the top vector layer', async () => {
  const clip = await page.evaluate(() => {
    setSilkscreenMode('vector');
    setView('top');
    const B = Velk3DViewer.BABYLON;
    const cam = viewer.getCamera();
    cam.setTarget(new B.Vector3(0, 2.92, 0.7), false, true, true);
    cam.radius = 8;
    const r = document.getElementById('viewer-wrap').getBoundingClientRect();
    // the label sits at the centre of the view; U1's outline runs below it
    return { x: r.left + r.width / 2 - 90, y: r.top + r.height / 2 - 35, width: 180, height: 70 };
  });
  await frames();
  const on = await page.screenshot({ clip, path: artifactPath('page-overlay-silk-on.png') });
  await page.evaluate(() => setSilkLayerVisible('top', false));
  await frames();
  const off = await page.screenshot({ clip, path: artifactPath('page-overlay-silk-off.png') });
  const [a, b] = (await Promise.all([pngStats(context, on), pngStats(context, off)])).map((x) => x.whiteShare);
  assert.ok(a > 0.03, `hardly any white silkscreen with the layer on (${a})`);
  assert.ok(b < a / 4, `the label stayed (${a} → ${b})`);
  await page.evaluate(() => setSilkscreenMode('baked'));
  assert.deepEqual(page.errors.map(String), []);
});
