// What the page costs once it is open, each figure beside its reference from
// the same run: the bytes it pulls on the 3D tab up to the first frame of the
// board and within a fixed window after it opens (with the example's real
// `tsci dev` behind the RunFrame proxy, against a server without one, and
// against `tsci dev`'s own page on its 3D view), the `brixel eval` round trip
// (against Playwright's page.evaluate over the DevTools protocol, each timed
// on a page that has stopped drawing), and the frames it draws per second
// idle and while the user orbits (against the 3D view of `tsci dev`'s own
// page, in the same headless Chromium on SwiftShader). The page polls the
// server for as long as it is open, so the network never goes quiet: bytes
// are counted up to a moment, never until silence. Runs in a loopback-only
// namespace.
//   node bench/page_perf.mjs [eval-rounds]
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser } from '../tests/helpers/browser.mjs';
import { waitForBoard } from '../tests/helpers/page_checks.mjs';
import { FIXTURE } from '../tests/helpers/page_server.mjs';
import { BRIXEL, EXAMPLE, freePort, run, sleep, startProcess, stopAll, stopProcess } from '../tests/helpers/run.mjs';
import { enterLoopbackNetns, exampleProject, startEnv } from '../tests/helpers/start.mjs';
import { startTestServer } from '../tests/helpers/test_server.mjs';

enterLoopbackNetns(import.meta.url);

if (!fs.existsSync(path.join(EXAMPLE, 'node_modules/.bin/tsci'))) {
  console.error('page perf: the example board has no node_modules; run scripts/setup');
  process.exit(1);
}

const rounds = Number(process.argv[2] || 40);
const MEASURE_MS = 5000;
const WINDOW_MS = 30000; // bytes counted from the start of navigation
const SETTLED_MS = 1000; // no frame drawn for this long: the page is at rest
const EVAL_POLL_MS = 500; // how often the page asks for an evaluation job
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ratio = (a, b) => (b > 0 ? `${(a / b).toFixed(2)} ×` : 'n/a');
const mb = (n) => `${(n / 1e6).toFixed(2)} MB`;

// Counts the animation frames in which WebGL drew something, and notes when
// the last one was: the same yardstick for Babylon.js and three.js pages.
const FRAME_COUNTER = `(() => {
  let drew = false;
  for (const C of [self.WebGLRenderingContext, self.WebGL2RenderingContext]) {
    if (!C) continue;
    for (const name of ['drawArrays', 'drawElements', 'drawArraysInstanced', 'drawElementsInstanced', 'drawRangeElements']) {
      const original = C.prototype[name];
      if (!original) continue;
      C.prototype[name] = function (...args) { drew = true; return original.apply(this, args); };
    }
  }
  self.__drawnFrames = 0;
  self.__lastDrawnAt = 0;
  const tick = () => {
    if (drew) {
      self.__drawnFrames++;
      self.__lastDrawnAt = performance.now();
    }
    drew = false;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
})();`;

// The page's own frame only: a RunFrame iframe's drawing is not the viewer's.
const drawnFrames = (page) => page.evaluate(() => self.__drawnFrames || 0);

// Resolves once the page has drawn no frame for SETTLED_MS.
function settled(page) {
  return page.waitForFunction((ms) => performance.now() - self.__lastDrawnAt > ms, SETTLED_MS, { timeout: 120000, polling: 100 });
}

// Resolves once the page has drawn a frame after this call, or when it has
// drawn none for SETTLED_MS (the frame asked for was drawn already).
async function drawnOrSettled(page) {
  const before = await drawnFrames(page);
  const t0 = performance.now();
  await page.waitForFunction(([n, ms]) => (self.__drawnFrames || 0) > n || performance.now() - self.__lastDrawnAt > ms,
    [before, SETTLED_MS], { timeout: 180000, polling: 50 });
  return (await drawnFrames(page)) > before ? performance.now() : t0;
}

async function framesPerSecond(page, during) {
  const before = await drawnFrames(page);
  const t0 = performance.now();
  await during();
  return ((await drawnFrames(page)) - before) / ((performance.now() - t0) / 1000);
}

// A left-button drag back and forth across the canvas for MEASURE_MS.
async function orbit(page, canvas) {
  const box = await canvas.boundingBox();
  const cx = box.x + box.width / 2;
  const cy = box.y + box.height / 2;
  await page.mouse.move(cx, cy);
  await page.mouse.down();
  const t0 = performance.now();
  while (performance.now() - t0 < MEASURE_MS) {
    const t = (performance.now() - t0) / 1000;
    await page.mouse.move(cx + 0.3 * box.width * Math.sin(2 * Math.PI * t / 2.5), cy + 20 * Math.sin(2 * Math.PI * t));
    await sleep(16);
  }
  await page.mouse.up();
}

async function frameRates(page, canvas) {
  const idle = await framesPerSecond(page, () => sleep(MEASURE_MS));
  const orbiting = await framesPerSecond(page, () => orbit(page, canvas));
  return { idle, orbiting };
}

// tsci dev's 3D view loads the Manifold geometry kernel from a CDN; the
// example's node_modules ship the same release (manifold-3d 3.5.1), which
// stands in for it here, offline. Every other outside request is refused.
const MANIFOLD = path.join(EXAMPLE, 'node_modules/@tscircuit/manifold-2d/vendor');
const MANIFOLD_URL = /^https:\/\/cdn\.jsdelivr\.net\/npm\/manifold-3d@3\.5\.1\/(manifold\.(?:js|wasm))(?:\?.*)?$/;

async function offline(context) {
  await context.route(/^https?:\/\/(?!127\.0\.0\.1[:/])/, (route) => {
    const file = MANIFOLD_URL.exec(route.request().url());
    if (!file) return route.abort();
    return route.fulfill({
      path: path.join(MANIFOLD, file[1]),
      contentType: file[1].endsWith('.wasm') ? 'application/wasm' : 'text/javascript',
      headers: { 'Access-Control-Allow-Origin': '*' },
    });
  });
}

// Opens `url` in a fresh browser and notes the bytes of every response the
// page (its frames included) receives, with the time it finished.
async function openCounting(url) {
  const context = await launchBrowser();
  await offline(context);
  await context.addInitScript(FRAME_COUNTER);
  const page = context.pages()[0] || (await context.newPage());
  page.consoleLines = [];
  page.on('console', (msg) => page.consoleLines.push(`${msg.type()}: ${msg.text()}`));
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  const traffic = { start: performance.now(), responses: [] };
  cdp.on('Network.loadingFinished', (e) => traffic.responses.push({ at: performance.now(), bytes: e.encodedDataLength }));
  await page.goto(url, { waitUntil: 'domcontentloaded', timeout: 180000 });
  return { context, page, traffic };
}

// Bytes and responses that finished before `at`.
function trafficUntil(traffic, at) {
  const done = traffic.responses.filter((r) => r.at <= at);
  return { bytes: done.reduce((sum, r) => sum + r.bytes, 0), requests: done.length, ms: at - traffic.start };
}

async function windowTraffic(traffic) {
  const end = traffic.start + WINDOW_MS;
  if (performance.now() < end) await sleep(end - performance.now());
  return trafficUntil(traffic, end);
}

// Our page on its 3D tab: up to the board's first frame (the frame drawn
// once the page reports the model loaded, transformed and framed, or that
// moment when the frame came before the report), then the fixed window.
async function boardPage(url) {
  const session = await openCounting(url);
  await waitForBoard(session.page, 180000);
  session.firstFrame = trafficUntil(session.traffic, await drawnOrSettled(session.page));
  session.window = await windowTraffic(session.traffic);
  return session;
}

const loadLine = (t) => `${mb(t.bytes)} in ${t.requests} responses`;

async function evalRoundTrips(page, port, env) {
  const cli = [];
  const cdp = [];
  for (let i = 0; i < rounds; i++) {
    // an eval asks the page for frames; each call is timed on a page at rest,
    // at a random moment of the page's poll, as a user's call comes: calls
    // made in lockstep with the poll would all wait alike, short or long
    await settled(page);
    await sleep(Math.random() * EVAL_POLL_MS);
    let t0 = performance.now();
    const r = await run(BRIXEL, ['eval', '--quiet', '--timeout-secs', '60', '--port', String(port), 'return 1'], { env });
    if (r.status !== 0 || r.stdout.trim() !== '1') throw new Error(`brixel eval failed: ${r.stderr}`);
    cli.push(performance.now() - t0);
    await settled(page);
    t0 = performance.now();
    await page.evaluate(() => 1);
    cdp.push(performance.now() - t0);
  }
  return { cli: median(cli), cdp: median(cdp) };
}

async function startTsciDev(dir, env) {
  const port = await freePort();
  const bun = path.join(EXAMPLE, 'node_modules/.bin/bun');
  const child = startProcess(bun, [path.join(dir, 'node_modules/.bin/tsci'), 'dev', '-p', String(port)], { env, cwd: dir, detached: true });
  const t0 = performance.now();
  for (;;) {
    try {
      if ((await fetch(`http://127.0.0.1:${port}/`)).ok) return { child, port };
    } catch {}
    if (performance.now() - t0 > 300000) throw new Error('tsci dev did not answer within 300 s');
    await sleep(500);
  }
}

const env = startEnv();
const dir = exampleProject(env);
fs.cpSync(path.join(FIXTURE, 'dist'), path.join(dir, 'dist'), { recursive: true });
const sessions = [];
try {
  const tsci = await startTsciDev(dir, env);
  const withDev = await startTestServer(dir, { env, tsciPort: tsci.port });
  const withoutDev = await startTestServer(dir, { env, tsciPort: await freePort() });

  const bare = await boardPage(withoutDev.pageUrl);
  sessions.push(bare);
  await bare.context.close();

  const live = await boardPage(withDev.pageUrl);
  sessions.push(live);

  const evals = await evalRoundTrips(live.page, withDev.port, env);
  console.log(`eval 'return 1' round trip, median of ${rounds}: brixel eval ${evals.cli.toFixed(0)} ms, `
    + `page.evaluate ${evals.cdp.toFixed(0)} ms: ${ratio(evals.cli, evals.cdp)}; against the 400 ms polling floor: ${ratio(evals.cli, 400)}`);

  await settled(live.page);
  const ours = await frameRates(live.page, live.page.locator('#viewer-wrap canvas'));
  await live.context.close();

  const theirs = await openCounting(`http://127.0.0.1:${tsci.port}/`);
  sessions.push(theirs);
  await theirs.page.getByText('3D', { exact: true }).first().click({ timeout: 180000 });
  // the 3D view builds its scene; its largest canvas is the view, beside a small view cube
  await theirs.page.waitForFunction(() => [...document.querySelectorAll('canvas')].some((c) => c.offsetWidth > 400), null, { timeout: 180000 });
  const theirFirstFrameAt = await drawnOrSettled(theirs.page);
  const theirFirstFrame = trafficUntil(theirs.traffic, theirFirstFrameAt);
  const theirWindow = await windowTraffic(theirs.traffic);
  // its scene goes on building after the first frame
  await sleep(Math.max(0, theirFirstFrameAt + 15000 - performance.now()));
  const largest = await theirs.page.evaluate(() => {
    const areas = [...document.querySelectorAll('canvas')].map((c) => c.offsetWidth * c.offsetHeight);
    return areas.indexOf(Math.max(...areas));
  });
  const theirRates = await frameRates(theirs.page, theirs.page.locator('canvas').nth(largest));
  await theirs.context.close();
  console.log(`bytes on the 3D tab up to the first frame of the board: ${loadLine(live.firstFrame)} with tsci dev `
    + `(${(live.firstFrame.ms / 1000).toFixed(1)} s), ${loadLine(bare.firstFrame)} without: ${ratio(live.firstFrame.bytes, bare.firstFrame.bytes)}; `
    + `tsci dev's page up to its 3D view's first frame: ${loadLine(theirFirstFrame)} (${(theirFirstFrame.ms / 1000).toFixed(1)} s): `
    + `${ratio(live.firstFrame.bytes, theirFirstFrame.bytes)}`);
  console.log(`bytes in the first ${WINDOW_MS / 1000} s on the 3D tab: ${loadLine(live.window)} with tsci dev, ${loadLine(bare.window)} without: `
    + `${ratio(live.window.bytes, bare.window.bytes)}; tsci dev's page on its 3D view: ${loadLine(theirWindow)}: ${ratio(live.window.bytes, theirWindow.bytes)}`);
  console.log(`frames per second idle: page ${ours.idle.toFixed(1)}, tsci dev's 3D view ${theirRates.idle.toFixed(1)}: ${ratio(ours.idle, theirRates.idle)}`);
  console.log(`frames per second while orbiting: page ${ours.orbiting.toFixed(1)}, tsci dev's 3D view ${theirRates.orbiting.toFixed(1)}: `
    + `${ratio(ours.orbiting, theirRates.orbiting)}`);
  await stopProcess(tsci.child);
} finally {
  for (const s of sessions) await s.context.close().catch(() => {});
  await stopAll();
  fs.rmSync(path.dirname(dir), { recursive: true, force: true });
}
