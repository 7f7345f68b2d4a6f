// The page draws only when something changes: idle it renders no frames, a
// command from the shell draws again, and the picture left on screen is the
// one a fresh frame would draw. The tsci live frame loads RunFrame only once
// its tab is shown.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { waitForPage } from '../helpers/browser.mjs';
import { openBoardSession, waitForStill, withPngDecoder, SMALL_VIEWPORT } from '../helpers/page_checks.mjs';
import { sleep } from '../helpers/run.mjs';

let session;
let page;
let server;

before(async () => {
  session = await openBoardSession({ viewport: SMALL_VIEWPORT });
  ({ page, server } = session);
});
after(() => session && session.close());

const frameId = () => page.evaluate(() => viewer.getScene().getFrameId());

async function framesOver(ms) {
  const first = await frameId();
  await sleep(ms);
  return (await frameId()) - first;
}

// Resolves once a whole second goes by without a frame.
const settle = () => waitForStill(page);

async function brixelOk(args) {
  const r = await server.brixel(args);
  assert.equal(r.status, 0, `brixel ${args.join(' ')}: ${r.stderr}`);
  return r;
}

// Pixels of two PNGs of one size that differ by more than `tolerance` in a channel.
function differingPixels(a, b, tolerance = 8) {
  return withPngDecoder(session.context, (scratch) => scratch.evaluate(async ([x, y, t]) => {
    const [p, q] = [(await decodePng(x)).data, (await decodePng(y)).data];
    if (p.length !== q.length) return -1;
    let n = 0;
    for (let i = 0; i < p.length; i += 4) {
      if (Math.abs(p[i] - q[i]) > t || Math.abs(p[i + 1] - q[i + 1]) > t || Math.abs(p[i + 2] - q[i + 2]) > t) n++;
    }
    return n;
  }, [a.toString('base64'), b.toString('base64'), tolerance]));
}

test('idle, the page draws nothing; commands from the shell draw again, and a highlight pulses until cleared', async () => {
  await settle();
  assert.equal(await framesOver(1500), 0);

  const commands = [
    ['camera', '--alpha', '0.7', '--beta', '0.9'],
    ['view', 'top'],
    ['toggle-component', 'R1', '--hide'],
    ['toggle-component', 'R1', '--show'],
    ['toggle', 'axes'],
    ['toggle', 'axes'],
  ];
  for (const args of commands) {
    const before = await frameId();
    await brixelOk(args);
    await waitForPage(page, (n) => viewer.getScene().getFrameId() > n, { arg: before, timeoutMs: 20000 });
    await settle();
  }

  await brixelOk(['highlight', '--kind', 'resistor']);
  await sleep(1500); // past the camera fit: the pulse alone keeps drawing
  assert.ok((await framesOver(1500)) > 0, 'a pulsing highlight draws');
  // Software-rendered pulse frames are slow, and the page takes its next
  // job between them: the wait is for the pulse to stop, not a speed test.
  await brixelOk(['highlight', '--off', '--timeout-secs', '60']);
  await settle();
});

test('the picture an idle page shows is the one a fresh frame draws', async () => {
  // changed in the page itself, past the bridge and the input that would
  // ask for a frame anyway: only the viewer's own hooks hear these
  const changes = [
    ['camera angles', () => { const c = viewer.getCamera(); c.alpha += 0.6; c.beta = 1.0; }],
    ['camera target', () => {
      const c = viewer.getCamera();
      c.setTarget(c.target.add(new Velk3DViewer.BABYLON.Vector3(3, -2, 0)), false, true, true);
    }],
    ['wireframe on', () => setWireframe(true)],
    ['wireframe off', () => setWireframe(false)],
    ['axes on', () => setAxes(true)],
    ['ghost R1', () => setComponentVisibility('R1', false, true)],
    ['show R1', () => setComponentVisibility('R1', true, true)],
    ['ground off', () => setGround(false)],
    ['ground on', () => setGround(true)],
    ['highlight U1, then clear it', () => { highlightComponents(['U1']); clearHighlight(); }],
    ['orthographic', () => setOrtho(true)],
    ['perspective', () => setOrtho(false)],
  ];
  const wrap = page.locator('#viewer-wrap');
  for (const [what, change] of changes) {
    await page.evaluate(change);
    await settle();
    const shown = await wrap.screenshot();
    await page.evaluate(() => viewer.getScene().render());
    const fresh = await wrap.screenshot();
    assert.equal(await differingPixels(shown, fresh), 0, `${what}: the page shows a stale frame`);
  }
});

test('the tsci live frame has no address until its tab is shown, then the proxy\'s with the token', async () => {
  const isRunFrame = (f) => f !== page.mainFrame() && new URL(f.url()).pathname === '/runframe/';
  const frame = () => page.evaluate(() => {
    const f = document.querySelector('#panel-tsci-live iframe');
    return { src: f.getAttribute('src'), title: f.title };
  });
  assert.deepEqual(await frame(), { src: null, title: 'tscircuit RunFrame' });
  assert.equal(page.frames().filter(isRunFrame).length, 0);

  let loads = 0;
  page.on('framenavigated', (f) => { if (isRunFrame(f)) loads++; });
  await page.click('.tab-secondary[data-panel="tsci-live"]');
  assert.deepEqual(await frame(), { src: `runframe/?brixel_token=${server.token}`, title: 'tscircuit RunFrame' });
  for (let i = 0; i < 100 && loads === 0; i++) await sleep(100);
  assert.equal(loads, 1);

  // shown again later, it keeps the page it has
  await page.click('.tab-primary[data-panel="3d"]');
  await page.click('.tab-secondary[data-panel="tsci-live"]');
  await sleep(1000);
  assert.deepEqual(await frame(), { src: `runframe/?brixel_token=${server.token}`, title: 'tscircuit RunFrame' });
  assert.equal(loads, 1);

  // a page opened on the tab's hash loads it at once
  const direct = await session.context.newPage();
  try {
    await direct.goto(`${server.url}#tsci-live`, { waitUntil: 'domcontentloaded' });
    await waitForPage(direct, (want) => document.querySelector('#panel-tsci-live iframe').getAttribute('src') === want,
      { arg: `runframe/?brixel_token=${server.token}` });
  } finally {
    await direct.close();
  }
  await page.click('.tab-primary[data-panel="3d"]');
});
