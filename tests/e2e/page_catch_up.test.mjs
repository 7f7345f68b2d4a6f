// The page ends where the server is after commands sent faster than its
// mailbox poll, in headless Chromium on the soic-blinker build: the mailbox
// keeps only the newest command, and the page catches up with the toolbar
// flags and component visibility that `brixel status --json` shows. The
// page's own toolbar and visibility changes neither flicker nor toggle twice.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { waitForPage } from '../helpers/browser.mjs';
import { openBoardSession, setVisibilitySettled, waitForBoard } from '../helpers/page_checks.mjs';

let server;
let page;
let close;
before(async () => ({ server, page, close } = await openBoardSession({ viewport: { width: 960, height: 600 } })));
after(() => close && close());

const FLAGS = ['ground', 'wireframe', 'axes'];

async function statusJson() {
  const r = await server.brixel(['status', '--json']);
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
}

// What the page shows of each flag and each component the server has a word on.
function pageView(names) {
  return page.evaluate((names) => {
    const scene = viewer.getScene();
    const marked = (id) => document.getElementById(id).classList.contains('active');
    const axis = scene.getMeshByName('axisX');
    const alphas = (n) => componentMap.get(n).meshes.map((m) => (m.material ? m.material.alpha : m.visibility));
    return {
      drawn: {
        ground: groundTransparencyPct() !== null,
        wireframe: scene.getMeshByName('Box0_primitive0').material.wireframe === true,
        axes: !!axis && axis.isEnabled(),
      },
      marks: { ground: marked('tb-ground'), wireframe: marked('tb-wireframe'), axes: marked('tb-axes') },
      visible: Object.fromEntries(names.map((n) => [n, componentIsVisible(n) && alphas(n).every((a) => a === 1)])),
      ghosted: Object.fromEntries(names.map((n) => [n, !componentIsVisible(n) && alphas(n).every((a) => a === 0.2)])),
    };
  }, names);
}

// Resolves once the page shows what `status --json` says, checked again
// after every answer; fails with both sides after a generous deadline.
async function waitForMatch(timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    const state = await statusJson();
    const names = Object.keys(state.component_visibility);
    const shown = await pageView(names);
    const want = {
      flags: Object.fromEntries(FLAGS.map((f) => [f, state.toolbar_flags[f] === true])),
      visible: Object.fromEntries(names.map((n) => [n, state.component_visibility[n] !== false])),
    };
    const ghostsRight = names.every((n) => want.visible[n] ? shown.visible[n] : shown.ghosted[n]);
    last = { want, shown };
    const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
    if (same(shown.drawn, want.flags) && same(shown.marks, want.flags) && ghostsRight) return state;
    if (Date.now() > deadline) assert.fail(`the page never matched the server: ${JSON.stringify(last)}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

// Holds the page's mailbox polls until `run()` has sent everything, so every
// command but the last is replaced before the page can take it.
async function withMailboxHeld(run) {
  let release;
  const gate = new Promise((r) => { release = r; });
  const held = async (route) => {
    await gate;
    await route.continue().catch(() => {});
  };
  await page.route('**/api/camera-command*', held);
  try {
    await run();
  } finally {
    release();
    await page.unroute('**/api/camera-command*', held);
  }
}

async function ok(args) {
  const r = await server.brixel(args);
  assert.equal(r.status, 0, `${args.join(' ')}: ${r.stderr}`);
  return r.stdout;
}

// Every change the page shows of its marks and of these components, in order:
// a flicker shows as a change undone. Read after each task that touched the
// toolbar marks or the Components list, which redraws on every visibility change.
async function recordChanges(names) {
  await page.evaluate((names) => {
    const sample = () => JSON.stringify([
      ...['tb-ground', 'tb-wireframe', 'tb-axes'].map((id) => document.getElementById(id).classList.contains('active')),
      ...names.map((n) => componentIsVisible(n)),
    ]);
    window.__changes = [sample()];
    window.__observer = new MutationObserver(() => {
      const now = sample();
      if (now !== window.__changes[window.__changes.length - 1]) window.__changes.push(now);
    });
    for (const id of ['tb-ground', 'tb-wireframe', 'tb-axes']) {
      window.__observer.observe(document.getElementById(id), { attributes: true, attributeFilter: ['class'] });
    }
    window.__observer.observe(document.getElementById('co-list'), { childList: true, subtree: true });
  }, names);
  return async () => page.evaluate(() => {
    window.__observer.disconnect();
    return window.__changes.map((c) => JSON.parse(c));
  });
}

test('toggles and visibility commands sent within one poll all reach the page', async () => {
  const cases = [
    // commands sent back to back, what the server then holds
    [[['toggle', 'wireframe'], ['toggle', 'axes']], { wireframe: true, axes: true }, {}],
    [[['toggle-component', 'R1', '--hide'], ['toggle-component', 'C1', '--hide']], {}, { R1: false, C1: false }],
    [[['toggle', 'ground'], ['toggle-component', 'D1', '--hide'], ['view', 'top']], { ground: false }, { D1: false }],
    [[['toggle-component', 'R1'], ['toggle', 'wireframe'], ['toggle-component', 'C1', '--show'], ['toggle', 'axes']],
      { wireframe: false, axes: false }, { R1: true, C1: true }],
    [[['toggle', 'ground'], ['toggle-component', 'D1', '--show'], ['camera', '--alpha', '0']], { ground: true }, { D1: true }],
  ];
  for (const [commands, flags, visibility] of cases) {
    await withMailboxHeld(async () => {
      for (const args of commands) await ok(args);
    });
    const state = await waitForMatch();
    for (const [f, v] of Object.entries(flags)) assert.equal(state.toolbar_flags[f], v, `${f} after ${JSON.stringify(commands)}`);
    for (const [n, v] of Object.entries(visibility)) assert.equal(state.component_visibility[n], v, `${n} after ${JSON.stringify(commands)}`);
  }
  // Camera and view commands: the last one wins, as before.
  await withMailboxHeld(async () => {
    await ok(['view', 'top']);
    await ok(['view', 'front']);
  });
  await waitForPage(page, () => Math.abs(viewer.getCamera().beta - Math.PI / 2) < 1e-9, { timeoutMs: 15000 });
});

test('the page\'s own toolbar clicks and visibility changes neither flicker nor toggle twice', async () => {
  await waitForMatch();
  const before = await statusJson();
  const stop = await recordChanges(['U1']);
  // Two clicks on the wireframe button, one on axes, and U1 hidden as the
  // Components panel does, all within one poll: the echoes of the first
  // ones are replaced, the page catches up with nothing it does not show.
  await withMailboxHeld(async () => {
    await page.evaluate(async () => {
      await postToggle('wireframe');
      await postToggle('wireframe');
      await postToggle('axes');
      setComponentVisibility('U1', false, false);
    });
  });
  const state = await waitForMatch();
  assert.equal(state.toolbar_flags.wireframe, before.toolbar_flags.wireframe);
  assert.equal(state.toolbar_flags.axes, !before.toolbar_flags.axes);
  assert.equal(state.component_visibility.U1, false);
  // A later command shows the page has taken the mailbox and read the state since.
  await ok(['view', 'iso']);
  await waitForPage(page, () => document.getElementById('toast').textContent === 'view → iso', { timeoutMs: 15000 });
  await new Promise((r) => setTimeout(r, 1000));
  const changes = await stop();
  const w = before.toolbar_flags.wireframe === true;
  const a = before.toolbar_flags.axes === true;
  const g = before.toolbar_flags.ground === true;
  assert.deepEqual(changes, [
    [g, w, a, true],
    [g, !w, a, true],
    [g, w, a, true],
    [g, w, !a, true],
    [g, w, !a, false],
  ]);
});

test('an undo stays, and a page that loads later keeps its own defaults', async () => {
  // Ctrl+Z shows R1 again without telling the server; later commands leave it.
  await ok(['toggle-component', 'R1', '--show']);
  await waitForMatch();
  await setVisibilitySettled(page, 'R1', false);
  assert.equal((await statusJson()).component_visibility.R1, false);
  await page.click('#subjectName'); // keyboard focus on the page, not in an input
  await page.keyboard.press('Control+z');
  await waitForPage(page, () => componentIsVisible('R1'));
  await ok(['toggle', 'axes']);
  await ok(['view', 'iso']);
  await waitForPage(page, () => document.getElementById('toast').textContent === 'view → iso', { timeoutMs: 15000 });
  await new Promise((r) => setTimeout(r, 1000));
  assert.equal(await page.evaluate(() => componentIsVisible('R1')), true);
  assert.equal((await statusJson()).component_visibility.R1, false);

  // A reloaded page starts from its own defaults and takes only what comes after.
  if ((await statusJson()).toolbar_flags.wireframe !== true) {
    await ok(['toggle', 'wireframe']);
    // taken by this page, not left in the mailbox for the next one
    await waitForPage(page, () => document.getElementById('toast').textContent === 'wireframe: on', { timeoutMs: 15000 });
  }
  page.consoleLines.length = 0;
  await page.reload({ waitUntil: 'domcontentloaded' });
  await waitForBoard(page);
  await ok(['toggle-component', 'C1', '--hide']);
  await waitForPage(page, () => !componentIsVisible('C1'), { timeoutMs: 15000 });
  await new Promise((r) => setTimeout(r, 1000));
  const shown = await page.evaluate(() => ({
    wireframe: document.getElementById('tb-wireframe').classList.contains('active'),
    R1: componentIsVisible('R1'),
  }));
  assert.deepEqual(shown, { wireframe: false, R1: true });
  const state = await statusJson();
  assert.equal(state.toolbar_flags.wireframe, true);
  assert.equal(state.component_visibility.R1, false);
});
