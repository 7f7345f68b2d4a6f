// Page-state waits and screenshot checks shared by the page tests.
import { launchBrowser, openPage, waitForPage } from './browser.mjs';
import { startPageServer } from './page_server.mjs';
import { sleep, stopAll } from './run.mjs';

// Resolves once the page has logged the end of its model load (after the
// model, its Z-up transform and the framing); fails on a load failure.
export async function waitForBoard(page, timeoutMs = 120000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    if (page.consoleLines.some((l) => l.includes('[3d] GLB loaded'))) return;
    const failed = page.consoleLines.find((l) => l.includes('[3d] GLB load failed') || l.includes('[3d] viewer init failed'));
    if (failed) throw new Error(`the page failed to load the board: ${failed}`);
    if (Date.now() > deadline) throw new Error(`no board after ${timeoutMs} ms; console:\n${page.consoleLines.join('\n')}`);
    await page.waitForEvent('console', { timeout: 1000 }).catch(() => {}); // or re-check after a second
  }
}

// Resolves once the 3D view has drawn no frame for `quietMs` in a row;
// fails when it still draws after `timeoutMs`.
export async function waitForStill(page, { quietMs = 1000, timeoutMs = 40000 } = {}) {
  const frameId = () => page.evaluate(() => viewer.getScene().getFrameId());
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const first = await frameId();
    await sleep(quietMs);
    if ((await frameId()) === first) return;
  }
  throw new Error(`the page still draws after ${timeoutMs} ms`);
}

// Runs `fn(scratch)` with a scratch page in which `decodePng(base64)`
// resolves with the PNG's ImageData, read by the browser's own decoder.
export async function withPngDecoder(context, fn) {
  const scratch = await context.newPage();
  try {
    await scratch.evaluate(() => {
      window.decodePng = async (b64) => {
        const img = new Image();
        img.src = 'data:image/png;base64,' + b64;
        await img.decode();
        const c = document.createElement('canvas');
        c.width = img.width;
        c.height = img.height;
        const ctx = c.getContext('2d');
        ctx.drawImage(img, 0, 0);
        return ctx.getImageData(0, 0, c.width, c.height);
      };
    });
    return await fn(scratch);
  } finally {
    await scratch.close();
  }
}

// Colour statistics of a PNG: distinct colours (coarsely binned), the share
// of pixels that look like green solder mask and of light grey ones (white
// silkscreen after the scene's tone mapping).
export function pngStats(context, png) {
  return withPngDecoder(context, (scratch) => scratch.evaluate(async (b64) => {
    const { data, width, height } = await decodePng(b64);
    const bins = new Set();
    let green = 0;
    let white = 0;
    for (let i = 0; i < data.length; i += 4) {
      const [r, g, b] = [data[i], data[i + 1], data[i + 2]];
      bins.add(((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4));
      if (g > r + 25 && g > b + 10) green++;
      if (Math.min(r, g, b) > 140 && Math.max(r, g, b) - Math.min(r, g, b) < 30) white++;
    }
    const n = data.length / 4;
    return { width, height, colours: bins.size, greenShare: green / n, whiteShare: white / n };
  }, png.toString('base64')));
}

// Resolves once the page's toast shows exactly `text`, or has shown it since
// the toast the last wait took (a toast lasts 1.4 s, which a slow test can
// miss; openPage records them).
export function waitForToast(page, text, timeoutMs = 30000) {
  return waitForPage(page, (t) => {
    const log = window.__toastLog;
    const at = log ? log.indexOf(t, log.seen) : -1;
    if (at >= 0) {
      log.seen = at + 1;
      return true;
    }
    const el = document.getElementById('toast');
    return el.classList.contains('show') && el.textContent === t;
  }, { timeoutMs, arg: text });
}

// `brixel walkthrough status` through `client` (client(args) runs brixel
// against the page's server), parsed.
export async function walkthroughStatus(client) {
  const r = await client(['walkthrough', 'status']);
  if (r.status !== 0) throw new Error(`walkthrough status failed (${r.status}): ${r.stderr}`);
  return JSON.parse(r.stdout);
}

// Polls the status the page last reported until it has every field of `want`.
export async function waitForWalkthroughStatus(client, want) {
  let last;
  for (let i = 0; i < 120; i++) {
    last = await walkthroughStatus(client);
    if (Object.entries(want).every(([k, v]) => last[k] === v)) return last;
    await sleep(250);
  }
  throw new Error(`status never matched ${JSON.stringify(want)}; last: ${JSON.stringify(last)}`);
}

// Changes a component's visibility the way the page's own controls do and
// resolves once the server's echo of that change has been applied: an echo
// still in flight from an earlier change could otherwise undo the next one.
export async function setVisibilitySettled(page, name, visible, timeoutMs = 10000) {
  const key = `${name}:${visible}`;
  const before = await page.evaluate(([n, v, k]) => {
    if (!window.__echoes) {
      window.__echoes = {};
      const apply = applyPageCommand;
      applyPageCommand = (cmd) => {
        if (cmd && cmd.type === 'toggle_component') {
          const at = `${cmd.name}:${Boolean(cmd.visible)}`;
          window.__echoes[at] = (window.__echoes[at] || 0) + 1;
        }
        return apply(cmd);
      };
    }
    const seen = window.__echoes[k] || 0;
    if (componentIsVisible(n) === v) return null;
    setComponentVisibility(n, v, false);
    return seen;
  }, [name, visible, key]);
  if (before === null) return;
  await waitForPage(page, ([k, n]) => (window.__echoes[k] || 0) > n, { timeoutMs, arg: [key, before] });
}

// The window for files that check the model, the clients and the panels'
// contents rather than where things sit on the canvas. SwiftShader draws
// every pixel on the CPU, and a frame of the highlighted board at 1024 x 640
// costs nearly two seconds of it; this window has 40 % of those pixels.
export const SMALL_VIEWPORT = { width: 640, height: 400 };

// A server, a browser and the page with its board loaded; `close()` stops
// them all. `fixture` picks another project folder to serve, `viewport` the
// window size (SwiftShader's cost grows with it), `prepare(server)` runs
// before the page opens (to write files into the served project),
// `initScript` runs in the page before its own scripts.
export async function openBoardSession({ fixture, viewport, prepare, initScript } = {}) {
  const server = await startPageServer(fixture ? { fixture } : {});
  if (prepare) await prepare(server);
  const context = await launchBrowser(viewport ? { viewport } : {});
  if (initScript) await context.addInitScript(initScript);
  const close = async () => {
    await context.close();
    await stopAll();
  };
  try {
    const page = await openPage(context, server.url);
    await waitForBoard(page);
    return { server, context, page, close };
  } catch (err) {
    await close();
    throw err;
  }
}
