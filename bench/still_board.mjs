// A screenshot of the still board in the 3D view, taken once the page has
// stopped drawing, and its pixel-for-pixel comparison with an earlier one:
// what a change to the viewer's drawing must leave exactly as it was.
//   node bench/still_board.mjs [out.png [reference.png]]
// Without a path (as `make bench` runs it) the screenshot goes to the
// temporary folder.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openBoardSession, waitForStill, withPngDecoder } from '../tests/helpers/page_checks.mjs';

const [out = path.join(os.tmpdir(), 'brixel-still-board.png'), reference] = process.argv.slice(2);

const session = await openBoardSession({ viewport: { width: 1280, height: 800 } });
let differs = false;
try {
  const { page, context } = session;
  await waitForStill(page, { quietMs: 2000, timeoutMs: 120000 });
  const png = await page.locator('#viewer-wrap canvas').screenshot();
  fs.writeFileSync(out, png);
  console.log(`still board: ${out}`);
  if (reference) {
    const diff = await withPngDecoder(context, (scratch) => scratch.evaluate(async ([a, b]) => {
      const [x, y] = [await decodePng(a), await decodePng(b)];
      if (x.width !== y.width || x.height !== y.height) return { size: [x.width, x.height, y.width, y.height] };
      let pixels = 0;
      let largest = 0;
      for (let i = 0; i < x.data.length; i += 4) {
        let d = 0;
        for (let c = 0; c < 3; c++) d = Math.max(d, Math.abs(x.data[i + c] - y.data[i + c]));
        if (d) pixels++;
        largest = Math.max(largest, d);
      }
      return { pixels, largest, total: x.data.length / 4 };
    }, [png.toString('base64'), fs.readFileSync(reference).toString('base64')]));
    if (diff.size) {
      console.log(`sizes differ: ${diff.size.join(' ')}`);
      differs = true;
    } else {
      console.log(`against ${reference}: ${diff.pixels} of ${diff.total} pixels differ, by at most ${diff.largest} of 255 in a channel`);
      differs = diff.pixels > 0;
    }
  }
} finally {
  await session.close();
}
process.exit(differs ? 1 : 0);
