// Time from navigation to the first frame that shows the board, in headless
// Chromium (WebGL on SwiftShader) against the test server, and then the time
// `brixel net --list` takes on that page once it is at rest; the size of the
// viewer bundle. The example board (the soic-blinker fixture) and the
// 162-part LED matrix are measured in turns in one run, each figure beside
// the example's. A project folder with a built board measures that board
// alone instead.
//   node bench/page_first_frame.mjs [runs] [project]
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { launchBrowser, openPage } from '../tests/helpers/browser.mjs';
import { waitForBoard, waitForStill } from '../tests/helpers/page_checks.mjs';
import { FIXTURE, startPageServer } from '../tests/helpers/page_server.mjs';
import { ROOT, stopAll } from '../tests/helpers/run.mjs';

const runs = Number(process.argv[2] || 3);
const MATRIX = path.join(ROOT, 'tests', 'fixtures', 'led-matrix');
const boards = process.argv[3] ? [path.resolve(process.argv[3])] : [FIXTURE, MATRIX];
const bundle = path.join(ROOT, 'build', 'assets', 'js', 'velk-3d-viewer.min.js');
if (!fs.existsSync(bundle)) {
  console.error('page first frame: build/assets not built yet (make build)');
  process.exit(1);
}
const data = fs.readFileSync(bundle);
console.log(`viewer bundle: ${data.length} bytes, ${zlib.gzipSync(data, { level: 9 }).length} gzip`);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const label = (dir) => path.relative(ROOT, dir);

// One fresh browser on the board: the first frame after the model load, then
// `net --list` once no frame has been drawn for a second.
async function measure(server) {
  const context = await launchBrowser();
  try {
    const page = await openPage(context, server.url);
    await waitForBoard(page, 300000);
    // performance.now() counts from the navigation's start.
    const firstFrame = await page.evaluate(() => new Promise((resolve) => {
      viewer.getScene().onAfterRenderObservable.addOnce(() => resolve(performance.now()));
    }));
    await waitForStill(page, { timeoutMs: 120000 });
    const t0 = performance.now();
    const list = await server.brixel(['net', '--list', '--timeout-secs', '120']);
    const netList = performance.now() - t0;
    if (list.status !== 0) throw new Error(`brixel net --list failed: ${list.stderr}`);
    return { firstFrame, netList, nets: Number(/nets on this board: (\d+)/.exec(list.stdout)[1]) };
  } finally {
    await context.close();
  }
}

const servers = [];
const figures = new Map(boards.map((b) => [b, { firstFrame: [], netList: [], nets: 0 }]));
try {
  for (const board of boards) servers.push(await startPageServer({ fixture: board }));
  for (let i = 0; i < runs; i++) {
    for (const [k, board] of boards.entries()) {
      const m = await measure(servers[k]);
      const f = figures.get(board);
      f.firstFrame.push(m.firstFrame);
      f.netList.push(m.netList);
      f.nets = m.nets;
      console.log(`run ${i + 1}, ${label(board)}: first frame with the board after ${m.firstFrame.toFixed(0)} ms, `
        + `net --list (${m.nets} nets) ${m.netList.toFixed(0)} ms`);
    }
  }
} finally {
  for (const s of servers) await s.stop();
  await stopAll();
}
const [reference] = boards;
const ref = figures.get(reference);
for (const board of boards) {
  const f = figures.get(board);
  const ff = median(f.firstFrame);
  const nl = median(f.netList);
  const beside = board === reference ? ''
    : `; ${(ff / median(ref.firstFrame)).toFixed(2)} × and ${(nl / median(ref.netList)).toFixed(2)} × the ${label(reference)}'s`;
  console.log(`${label(board)}: navigation to first board frame: median ${ff.toFixed(0)} ms; net --list (${f.nets} nets): `
    + `median ${nl.toFixed(0)} ms over ${runs} runs${beside}`);
}
