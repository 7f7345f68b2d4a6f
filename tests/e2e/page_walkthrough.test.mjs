// The walkthrough player on the real page in headless Chromium over the
// soic-blinker build: `brixel walkthrough` end to end and what the bar
// shows, keys and buttons, camera targets, the Nets steps, loading and
// provenance of walkthrough.json, step timing, and narration through the
// speech-service stand-in.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { saveArtifact, waitForPage } from '../helpers/browser.mjs';
import { openBoardSession, waitForWalkthroughStatus, walkthroughStatus, SMALL_VIEWPORT } from '../helpers/page_checks.mjs';
import { brixel } from '../helpers/run.mjs';
import { TTS_PORT, startTtsService } from '../stand-ins/tts-service.mjs';

const LONG = 600000; // no step of the hand-written tour ends by itself during a test

const TOUR = {
  _meta: { project_name: 'soic-blinker' },
  steps: [
    { id: 'overview', title: 'Whole board', text: 'The whole board.\nTwo lines.', focus: { kind: 'all' }, minMs: LONG },
    { id: 'chip', title: 'The chip', text: 'U1 up close.', focus: { kind: 'component', name: 'U1', zoomTight: true }, highlight: ['U1'], minMs: LONG },
    { id: 'leds', title: 'LEDs', text: 'Every LED.', focus: { kind: 'kindAll', componentKind: 'led', flyover: true }, minMs: LONG },
    { id: 'vcc', title: 'VCC', text: 'The supply net.', focus: { kind: 'net', name: 'VCC' }, minMs: LONG },
    { id: 'end', title: 'Done', text: 'Back to the board.', focus: { kind: 'netsModeOff' }, minMs: LONG },
  ],
};

let server;
let page;
let close;
before(async () => {
  ({ server, page, close } = await openBoardSession({
    viewport: SMALL_VIEWPORT,
    prepare: (s) => writeTour(s, TOUR),
  }));
  // narration has a test of its own; here the steps run on their text timing
  await page.evaluate(() => walkthroughSetNarration(false));
});
after(() => close && close());

function writeTour(s, doc) {
  const file = path.join(s.projectDir, 'walkthrough.json');
  if (doc === undefined) fs.rmSync(file, { force: true });
  else fs.writeFileSync(file, typeof doc === 'string' ? doc : JSON.stringify(doc, null, 2));
}

const wt = (...args) => server.brixel(['walkthrough', ...args]);
const clickOn = (selector) => page.$eval(selector, (el) => el.click());

// What the bar and the page around it show.
function barState() {
  const el = (id) => document.getElementById(id);
  const bar = el('walkthrough-bar');
  const text = (id) => el(id).textContent;
  return {
    bar: bar.style.display,
    paused: bar.classList.contains('paused'),
    progress: text('wt-progress'),
    title: text('wt-step-title'),
    text: text('wt-step-text'),
    back: el('wt-back').disabled,
    next: text('wt-next'),
    pauseGlyph: text('wt-pause'),
    badge: el('wt-paused-badge').style.display,
    button: el('tb-walkthrough').classList.contains('active'),
    components: el('comp-overlay').style.display,
    measure: el('measure-bar').style.display,
    wrapBottom: el('viewer-wrap').style.bottom,
    barHeight: Math.ceil(bar.getBoundingClientRect().height),
  };
}
const bar = () => page.evaluate(barState);

const status = () => walkthroughStatus(server.brixel);
const waitForStatus = (want) => waitForWalkthroughStatus(server.brixel, want);

async function send(action) {
  const r = await wt(action);
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout, `OK: walkthrough ${action}\n`);
}

// The names of the components whose meshes the highlight pulses.
const highlighted = () => page.evaluate(() => {
  const names = new Set();
  for (const { mesh } of _pulse.list) {
    for (const [name, entry] of componentMap) if (entry.meshes.includes(mesh)) names.add(name);
  }
  return [...names].sort();
});

test('the project tour loads at page start and matches this board', async () => {
  await waitForPage(page, () => WALKTHROUGH.length === 5 && WALKTHROUGH[0].id === 'overview');
  assert.ok(page.consoleLines.includes('log: [walkthrough] loaded 5 project-specific steps'), page.consoleLines.join('\n'));
  assert.equal(await page.evaluate(() => document.getElementById('wt-provenance-banner')), null);
  const s = await bar();
  assert.equal(s.bar, 'none');
  assert.equal(s.progress, '0 / 0');
});

test('brixel walkthrough start, next, prev, pause, resume and close drive the bar', async () => {
  await clickOn('#tb-comp'); // shown panels are hidden for the tour and come back after it
  await page.evaluate(() => toggleMeasure());
  await page.evaluate(() => highlightComponents([]));

  await send('start');
  await waitForStatus({ active: true, step: 1 });
  assert.deepEqual(await status(), { active: true, currentStepId: 'overview', paused: false, step: 1, title: 'Whole board', total: 5 });
  let s = await bar();
  assert.equal(s.bar, 'flex');
  assert.equal(s.progress, '1 / 5');
  assert.equal(s.title, 'Whole board');
  assert.equal(s.text, 'The whole board.\nTwo lines.');
  assert.equal(s.back, true);
  assert.equal(s.next, 'Next ▶');
  assert.equal(s.pauseGlyph, '⏸');
  assert.equal(s.badge, 'none');
  assert.equal(s.button, true);
  assert.equal(s.components, 'none');
  assert.equal(s.measure, 'none');
  assert.equal(s.wrapBottom, s.barHeight + 'px');
  assert.deepEqual(await highlighted(), []);
  await saveArtifact(page, 'walkthrough-bar.png');

  await send('next');
  await waitForStatus({ step: 2, currentStepId: 'chip' });
  s = await bar();
  assert.equal(s.progress, '2 / 5');
  assert.equal(s.back, false);
  assert.deepEqual(await highlighted(), ['U1']);

  // a kindAll step without a highlight list highlights every component of its kind
  await send('next');
  await waitForStatus({ step: 3, currentStepId: 'leds' });
  assert.deepEqual(await highlighted(), ['D1']);

  await send('prev');
  await waitForStatus({ step: 2 });
  assert.equal((await bar()).title, 'The chip');

  await send('pause');
  await waitForStatus({ paused: true });
  s = await bar();
  assert.equal(s.paused, true);
  assert.equal(s.badge, '');
  assert.equal(s.pauseGlyph, '▶');
  await send('pause'); // already paused: nothing changes
  await send('resume');
  await waitForStatus({ paused: false, step: 2 });
  s = await bar();
  assert.equal(s.paused, false);
  assert.equal(s.badge, 'none');

  // Next while paused shows the next step running
  await send('pause');
  await waitForStatus({ paused: true });
  await send('next');
  await waitForStatus({ step: 3, paused: false });

  await send('close');
  await waitForStatus({ active: false });
  assert.deepEqual(await status(), { active: false, currentStepId: 'leds', paused: false, step: 3, title: 'LEDs', total: 5 });
  s = await bar();
  assert.equal(s.bar, 'none');
  assert.equal(s.button, false);
  assert.equal(s.components, 'flex');
  assert.equal(s.measure, '');
  await page.evaluate(() => toggleMeasure());
  assert.equal(s.wrapBottom, '0px');
  assert.deepEqual(await highlighted(), []);
  await clickOn('#co-hide');
});

test('the camera flies to a component and then orbits it', async () => {
  await send('start');
  await waitForStatus({ active: true, step: 1 });
  await send('next');
  await waitForStatus({ step: 2 });
  // the flight hands over to the orbit, which turns alpha and leaves the rest
  await waitForPage(page, () => _wt.flight === null && _wt.orbit !== null);
  const got = await page.evaluate(() => {
    const cam = viewer.getCamera();
    const want = walkthroughComputeTarget(WALKTHROUGH[1].focus);
    const a1 = cam.alpha;
    return { want, target: { x: cam.target.x, y: cam.target.y, z: cam.target.z }, radius: cam.radius, a1 };
  });
  const near = (a, b) => Math.abs(a - b) < 1e-6;
  assert.ok(near(got.target.x, got.want.target.x) && near(got.target.y, got.want.target.y) && near(got.target.z, got.want.target.z),
    JSON.stringify(got));
  assert.ok(near(got.radius, got.want.radius), JSON.stringify(got));
  await waitForPage(page, (a1) => viewer.getCamera().alpha > a1, { arg: got.a1 });

  // a press on the canvas stops the camera and pauses the tour
  await page.$eval('#viewer-wrap canvas', (c) => c.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true })));
  await waitForStatus({ paused: true });
  assert.equal(await page.evaluate(() => _wt.orbit === null && _wt.flight === null), true);
  await send('close');
  await waitForStatus({ active: false });
});

test('keys and the bar buttons drive the player; the toolbar button toggles it', async () => {
  const key = async (k) => {
    await page.keyboard.press(k);
  };
  await clickOn('#tb-walkthrough');
  await waitForStatus({ active: true, step: 1 });
  await key('ArrowRight');
  await waitForStatus({ step: 2 });
  await key('ArrowLeft');
  await waitForStatus({ step: 1 });
  await key('ArrowLeft'); // nothing before the first step
  await key('Space');
  await waitForStatus({ paused: true, step: 1 });
  await key('Space');
  await waitForStatus({ paused: false });
  await clickOn('#wt-next');
  await waitForStatus({ step: 2 });
  await clickOn('#wt-back');
  await waitForStatus({ step: 1 });
  await clickOn('#wt-pause');
  await waitForStatus({ paused: true });
  await clickOn('#wt-close');
  await waitForStatus({ active: false });
  await clickOn('#tb-walkthrough');
  await waitForStatus({ active: true, step: 1 });
  await key('Escape');
  await waitForStatus({ active: false });
  await clickOn('#tb-walkthrough');
  await waitForStatus({ active: true });
  await clickOn('#tb-walkthrough');
  await waitForStatus({ active: false });
});

test('a net step lights its net in the x-ray with the panel hidden; the last step turns the mode off and Finish ends the tour', async () => {
  const nets = () => page.evaluate(() => ({
    button: document.getElementById('tb-trace').classList.contains('active'),
    panel: document.getElementById('trace-overlay').style.display,
    selected: _nets.selected === null ? null : (_traceNets.find((n) => n.id === _nets.selected) || {}).name,
  }));
  await send('start');
  await waitForStatus({ active: true, step: 1 });
  for (let step = 2; step <= 4; step++) {
    await send('next');
    await waitForStatus({ step });
  }
  await waitForPage(page, () => _nets.selected !== null && (_traceNets.find((n) => n.id === _nets.selected) || {}).name === 'VCC',
    { timeoutMs: 30000 });
  assert.deepEqual(await nets(), { button: true, panel: 'none', selected: 'VCC' });

  await send('next');
  await waitForStatus({ step: 5, currentStepId: 'end' });
  assert.equal((await bar()).next, 'Finish');
  await waitForPage(page, () => !document.getElementById('tb-trace').classList.contains('active'));
  await send('next'); // Finish
  await waitForStatus({ active: false, step: 5 });

  // closing with no tour running still turns the Nets mode off and clears the highlight
  await clickOn('#tb-trace');
  await waitForPage(page, () => _traceNets.length > 0 && document.getElementById('trace-overlay').style.display === 'flex');
  await page.evaluate(() => highlightComponents(['U1']));
  await send('close');
  await waitForPage(page, () => !document.getElementById('tb-trace').classList.contains('active'));
  assert.equal((await nets()).panel, 'none');
  assert.deepEqual(await highlighted(), []);
});

test('steps time out on their text, a resume waits at least half a second, and the tour closes after its last step', async () => {
  const durations = await page.evaluate(() => [
    _wtTextDuration({ text: 'Ab. Cdef!' }),
    _wtTextDuration({ text: 'Ab. Cdef!', minMs: 5000 }),
  ]);
  assert.deepEqual(durations, [3505, 5000]);

  await page.evaluate((long) => {
    WALKTHROUGH = [
      { id: 'a', title: 'First', text: 'Ab. Cdef!', focus: { kind: 'all' }, minMs: long },
      { id: 'b', title: 'Second', text: 'Ab. Cdef!', focus: { kind: 'all' } },
    ];
  }, LONG);
  await send('start');
  await waitForStatus({ active: true, step: 1, total: 2 });
  await send('pause');
  await waitForStatus({ paused: true });
  // as if paused for 20 s at 3 s into a 10 s step: the resume leaves 500 ms
  await page.evaluate(() => {
    _wt.duration = 10000;
    _wt.stepStart = performance.now() - 23000;
  });
  await send('resume');
  await waitForStatus({ step: 2, currentStepId: 'b' });
  assert.equal(await page.evaluate(() => _wt.duration), 3505);
  // the last step's timer closes the tour
  await waitForStatus({ active: false, step: 2, title: 'Second' });
  assert.equal((await bar()).bar, 'none');
  await page.evaluate(() => { WALKTHROUGH = []; });
});

test('camera targets: kind flyovers visit six components, missing subjects move nothing', async () => {
  const out = await page.evaluate(() => {
    const fake = (i) => {
      const c = { x: i * 10, y: 1, z: 2 };
      const box = { minimumWorld: { x: c.x - 1, y: c.y - 1, z: c.z - 1 }, maximumWorld: { x: c.x + 1, y: c.y + 1, z: c.z + 1 }, centerWorld: c };
      return { computeWorldMatrix() {}, getBoundingInfo: () => ({ boundingBox: box }) };
    };
    const plan = (count) => {
      for (let i = 0; i < count; i++) componentMap.set('FAKE' + i, { name: 'FAKE' + i, kind: 'fakekind', meshes: [fake(i)] });
      try {
        const t = walkthroughComputeTarget({ kind: 'kindAll', componentKind: 'fakekind', flyover: true });
        return { waypoints: t.waypoints ? t.waypoints.map((w) => [w.target.x, w.target.z, w.radius]) : null, radius: t.radius };
      } finally {
        for (let i = 0; i < count; i++) componentMap.delete('FAKE' + i);
      }
    };
    return {
      five: plan(5),
      thirteen: plan(13),
      missing: walkthroughComputeTarget({ kind: 'component', name: 'NOPE' }),
      unknown: walkthroughComputeTarget({ kind: 'teleport' }),
      silkscreen: walkthroughComputeTarget({ kind: 'silkscreen' }),
      diag: _wtBoardDiag(),
    };
  });
  assert.equal(out.five.waypoints, null);
  assert.deepEqual(out.thirteen.waypoints, [0, 20, 40, 60, 80, 100].map((x) => [x, 3.5, 10.8]));
  assert.equal(out.missing, null);
  assert.equal(out.unknown, null);
  assert.deepEqual(out.silkscreen, {
    alpha: Math.PI / 2, beta: Math.PI - 0.05, radius: Math.max(4, 0.6 * out.diag * 0.8), target: { x: 0, y: 0, z: -0.7 },
  });
});

async function waitForLine(line) {
  for (let i = 0; i < 300 && !page.consoleLines.includes(line); i++) await new Promise((r) => setTimeout(r, 100));
  assert.ok(page.consoleLines.includes(line), `no console line ${line}:\n${page.consoleLines.join('\n')}`);
}

// Loads a walkthrough.json into the running page as its start-up does.
async function loadTour(doc) {
  writeTour(server, doc);
  const from = page.consoleLines.length;
  const got = await page.evaluate(async () => {
    document.getElementById('wt-provenance-banner')?.remove();
    WALKTHROUGH = [];
    await loadProjectWalkthrough();
    console.info('[test] loaded');
    const banner = document.getElementById('wt-provenance-banner');
    return {
      ids: WALKTHROUGH.map((s) => s.id),
      banner: banner ? { kind: banner.className, text: banner.textContent } : null,
    };
  });
  // console events reach the test after the evaluation's answer
  for (let i = 0; i < 100 && !page.consoleLines.slice(from).includes('info: [test] loaded'); i++) await new Promise((r) => setTimeout(r, 50));
  return { ...got, lines: page.consoleLines.slice(from).filter((l) => l.includes('[walkthrough]')) };
}

test('walkthrough.json: missing, malformed, stale or without provenance', async () => {
  const NONE = []; // no steps: never another board's tour
  const step = { id: 's1', title: 'T', text: 'x', focus: { kind: 'all' } };

  let r = await loadTour(undefined);
  assert.deepEqual(r, { ids: NONE, banner: null, lines: [] });

  r = await loadTour('{ not json');
  assert.deepEqual(r.ids, NONE);
  assert.equal(r.banner, null);
  assert.equal(r.lines.length, 1);
  assert.match(r.lines[0], /^warning: \[walkthrough\] load failed: /);

  for (const doc of [{ steps: [] }, { steps: 'x' }, 7]) {
    r = await loadTour(doc);
    assert.deepEqual(r, { ids: NONE, banner: null, lines: [] }, JSON.stringify(doc));
  }

  r = await loadTour({ _meta: { project_name: 'soic-blinker' }, steps: [step, { id: 's2', title: 'T', text: '', focus: { kind: 'all' } }] });
  assert.deepEqual(r.ids, NONE);
  assert.equal(r.lines.length, 1);
  assert.match(r.lines[0], /^warning: \[walkthrough\] invalid step \(missing id\/title\/text\/focus\): /);

  // another board's tour still plays, under the error banner
  r = await loadTour({ _meta: { project_name: 'otherboard' }, steps: [step] });
  assert.deepEqual(r.ids, ['s1']);
  assert.deepEqual(r.banner, {
    kind: 'wt-banner wt-banner-error',
    text: '⚠ Walkthrough is from a different board'
      + 'walkthrough.json says project="otherboard" but this project is "soic-blinker". Fix: run brixel walkthrough-gen in the project dir.'
      + 'click to dismiss',
  });
  assert.deepEqual(r.lines, [
    'error: [walkthrough] PROVENANCE MISMATCH: walkthrough.json says project="otherboard" but live project is "soic-blinker". '
      + 'This walkthrough was generated for a different board. Regenerate with: brixel walkthrough-gen',
    'log: [walkthrough] loaded 1 project-specific steps',
  ]);

  // names that differ only in case and punctuation are the same board
  for (const name of ['Soic_Blinker', 'SOIC BLINKER']) {
    r = await loadTour({ _meta: { project_name: name }, steps: [step] });
    assert.equal(r.banner, null, name);
    assert.deepEqual(r.ids, ['s1']);
  }

  // the bare array form plays, under the warning banner
  r = await loadTour([step]);
  assert.deepEqual(r.ids, ['s1']);
  assert.equal(r.banner.kind, 'wt-banner wt-banner-warning');
  assert.equal(r.banner.text, 'Walkthrough has no provenance — unverified'
    + 'This walkthrough.json has no _meta.project_name, so the viewer can\'t verify it belongs to this board. Fix: run brixel walkthrough-gen.'
    + 'click to dismiss');
  assert.equal(r.lines[0], 'warning: [walkthrough] no _meta.project_name provenance — can\'t verify this walkthrough belongs to this board. Regenerate with: brixel walkthrough-gen');

  // a click dismisses the banner
  await clickOn('#wt-provenance-banner');
  assert.equal(await page.evaluate(() => document.getElementById('wt-provenance-banner')), null);

  // what walkthrough-gen writes for this board loads without a banner
  const gen = await brixel(['walkthrough-gen', '--project', server.projectDir]);
  assert.equal(gen.status, 0, gen.stderr);
  r = await loadTour(fs.readFileSync(path.join(server.projectDir, 'walkthrough.json'), 'utf8'));
  assert.equal(r.banner, null);
  assert.equal(r.ids[0], 'intro');
  assert.ok(r.ids.includes('nets-intro'));
  await page.evaluate(() => { WALKTHROUGH = []; });
});

test('a status report held up on its way never outlives a later one', async () => {
  // the first report of the tour reaches the server only after the next one was made
  let held = 0;
  await page.route('**/api/walkthrough-status', async (route) => {
    if (held++ === 0) await new Promise((r) => setTimeout(r, 1500));
    await route.continue().catch(() => {});
  });
  try {
    await page.evaluate(() => {
      // steps in hand, so neither click waits on a load of the project's file
      WALKTHROUGH = [{ id: 'held', title: 'Held', text: 'Ab.', focus: { kind: 'all' } }];
      const button = document.getElementById('tb-walkthrough');
      button.click(); // start
      button.click(); // and close
    });
    await new Promise((r) => setTimeout(r, 2500));
    assert.ok(held >= 2, `${held} report(s) sent`);
    assert.equal((await status()).active, false);
  } finally {
    await page.unroute('**/api/walkthrough-status');
    await page.evaluate(() => { WALKTHROUGH = []; });
  }
});

test('narration: each step is spoken through the speech relay, its clip sets the step time, pause holds it and mute stops it', async (t) => {
  const service = await startTtsService();
  if (!service) {
    t.skip(`127.0.0.1:${TTS_PORT} is taken`);
    return;
  }
  try {
    service.clipMs = 30000; // long enough to outlast the test's steps
    await page.evaluate(() => {
      // minMs: a clip that comes late on a busy machine still finds its step playing
      WALKTHROUGH = [{ id: 'said', title: 'Spoken', text: 'Ab. Cdef!', focus: { kind: 'all' }, minMs: 25000 }];
      walkthroughSetNarration(true);
    });
    assert.equal(await page.evaluate(() => localStorage.getItem('brixel.wt.narration')), '1');
    await send('start');
    await waitForStatus({ active: true, currentStepId: 'said' });
    await waitForPage(page, () => _wtNarr.audio !== null && Number.isFinite(_wtNarr.audio.duration), { timeoutMs: 30000 });
    const synth = service.requests.find((q) => q.url === '/synth');
    assert.equal(synth.body, '{"rate":"+0%","text":"Ab. Cdef!","voice":"en-US-AndrewNeural"}');
    const timing = await page.evaluate(() => ({ duration: _wt.duration, clip: _wtNarr.audio.duration }));
    assert.ok(timing.clip > 29 && timing.clip < 31, JSON.stringify(timing));
    assert.equal(timing.duration, timing.clip * 1000 + 500);

    await waitForPage(page, () => !_wtNarr.audio.paused, { timeoutMs: 30000 });
    await send('pause');
    await waitForStatus({ paused: true });
    assert.equal(await page.evaluate(() => _wtNarr.audio.paused), true);
    await send('resume');
    await waitForStatus({ paused: false });
    await waitForPage(page, () => _wtNarr.audio !== null && !_wtNarr.audio.paused);

    // muting stops the clip at once and keeps the step's time
    await clickOn('#wt-narration-toggle');
    const muted = await page.evaluate(() => ({
      audio: _wtNarr.audio,
      duration: _wt.duration,
      stored: localStorage.getItem('brixel.wt.narration'),
      glyph: document.getElementById('wt-narration-toggle').textContent,
      title: document.getElementById('wt-narration-toggle').title,
    }));
    assert.deepEqual(muted, { audio: null, duration: timing.duration, stored: '0', glyph: '🔇', title: 'Unmute narration' });
    assert.ok(!page.consoleLines.some((l) => l.includes('audio play') || l.includes('narration fetch')), page.consoleLines.join('\n'));
    await send('close');
    await waitForStatus({ active: false });

    // a failing speech service leaves the step on its text timing
    await page.evaluate(() => {
      WALKTHROUGH = [{ id: 'quiet', title: 'Unspoken', text: 'Cd. Efgh!', focus: { kind: 'all' } }];
      walkthroughSetNarration(true);
    });
    service.next = { status: 500 };
    await send('start');
    await waitForLine('warning: [walkthrough] narration fetch failed 502');
    assert.equal(await page.evaluate(() => _wt.duration), 3505);
    await send('close');
    await waitForStatus({ active: false });
  } finally {
    await page.evaluate(() => walkthroughSetNarration(false));
    await service.close();
  }
});
