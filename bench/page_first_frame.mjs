// Time from navigation to the first frame that shows the board, in headless
// Chromium (WebGL on SwiftShader) against the test server, and the size of
// the viewer bundle. A project folder with a built board measures that board
// instead of the soic-blinker fixture.
//   node bench/page_first_frame.mjs [runs] [project]
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { launchBrowser, openPage } from '../tests/helpers/browser.mjs';
import { waitForBoard } from '../tests/helpers/page_checks.mjs';
import { startPageServer } from '../tests/helpers/page_server.mjs';
import { ROOT, stopAll } from '../tests/helpers/run.mjs';

const runs = Number(process.argv[2] || 3);
const fixture = process.argv[3] ? path.resolve(process.argv[3]) : undefined;
const bundle = path.join(ROOT, 'build', 'assets', 'js', 'velk-3d-viewer.min.js');
if (!fs.existsSync(bundle)) {
  console.error('page first frame: build/assets not built yet (make build)');
  process.exit(1);
}
const data = fs.readFileSync(bundle);
console.log(`viewer bundle: ${data.length} bytes, ${zlib.gzipSync(data, { level: 9 }).length} gzip`);

const server = await startPageServer(fixture ? { fixture } : {});
if (fixture) console.log(`board: ${path.relative(ROOT, fixture)}`);
const times = [];
try {
  for (let i = 0; i < runs; i++) {
    const context = await launchBrowser();
    try {
      const page = await openPage(context, server.url);
      await waitForBoard(page);
      // performance.now() counts from the navigation's start.
      const firstFrame = await page.evaluate(() => new Promise((resolve) => {
        viewer.getScene().onAfterRenderObservable.addOnce(() => resolve(performance.now()));
      }));
      times.push(firstFrame);
      console.log(`run ${i + 1}: first frame with the board after ${firstFrame.toFixed(0)} ms`);
    } finally {
      await context.close();
    }
  }
} finally {
  await server.stop();
  await stopAll();
}
times.sort((a, b) => a - b);
console.log(`navigation to first board frame: median ${times[Math.floor(times.length / 2)].toFixed(0)} ms over ${runs} runs`);
