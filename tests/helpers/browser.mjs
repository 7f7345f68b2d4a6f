// Headless Chromium for the page tests: Debian's chromium driven by
// playwright-core, a fresh context per launch (on the e2e runner's browser
// of this worker when it names one, else on a browser of its own with a
// fresh profile), and small waits on page state.
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM, ENDPOINT_VAR, FLAGS } from './chromium.mjs';
import { ROOT, tempDir } from './run.mjs';

export { CHROMIUM };
export const ARTIFACTS = path.join(ROOT, 'tests', 'artifacts');

// A fresh context: on the runner's browser when one is named (and
// reachable: a file in a network namespace of its own cannot reach it),
// else on a Chromium of its own. `close()` ends the context and whatever
// was started or connected for it.
export async function launchBrowser({ viewport = { width: 1280, height: 800 } } = {}) {
  const endpoint = process.env.BRIXEL_TEST_NETNS ? undefined : process.env[ENDPOINT_VAR];
  if (endpoint) {
    const browser = await chromium.connect(endpoint, { timeout: 60000 }).catch((err) => {
      console.error(`# no shared browser at ${endpoint} (${err.message.split('\n')[0]}); launching one`);
      return null;
    });
    if (browser) {
      const context = await browser.newContext({ viewport }).catch(async (err) => {
        await browser.close();
        throw err;
      });
      context.close = () => browser.close(); // a connected browser's close ends its contexts and disconnects
      return prepared(context);
    }
  }
  return prepared(await launchOwnBrowser(viewport));
}

// Every page of the context with the budgets below and its toasts recorded.
async function prepared(context) {
  context.setDefaultTimeout(ACTION_BUDGET_MS);
  await context.addInitScript(recordToasts);
  return context;
}

// Chromium on a fresh profile; `close()` closes the browser and removes
// the profile.
async function launchOwnBrowser(viewport) {
  const profile = tempDir('brixel-chromium-');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: FLAGS,
    viewport,
  });
  const close = context.close.bind(context);
  context.close = async () => {
    try {
      await close();
    } finally {
      fs.rmSync(profile, { recursive: true, force: true });
    }
  };
  return context;
}

// What the page's actions and waits may take before they fail: on two busy
// cores SwiftShader draws a frame every few seconds, and Playwright's
// actions wait on frames.
export const ACTION_BUDGET_MS = 120000;
export const WAIT_FLOOR_MS = 60000;

// Every text the toast over the 3D view showed, in order, in `__toastLog`:
// it shows for 1.4 s, which a test on a busy machine can miss.
function recordToasts() {
  if (window.__toastLog) return;
  const log = (window.__toastLog = []);
  log.seen = 0;
  const watch = () => {
    const el = document.getElementById('toast');
    if (!el) return;
    let shown = el.classList.contains('show');
    if (shown) log.push(el.textContent);
    new MutationObserver((changes) => {
      if (!el.classList.contains('show')) {
        shown = false;
        return;
      }
      if (!shown || changes.some((c) => c.type !== 'attributes')) log.push(el.textContent);
      shown = true;
    }).observe(el, { attributes: true, attributeFilter: ['class'], childList: true, characterData: true, subtree: true });
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', watch);
  else watch();
}

// Opens the page and collects its page errors and console lines.
export async function openPage(context, url) {
  const page = context.pages()[0] || (await context.newPage());
  page.errors = [];
  page.consoleLines = [];
  page.on('pageerror', (err) => page.errors.push(err));
  page.on('console', (msg) => page.consoleLines.push(`${msg.type()}: ${msg.text()}`));
  page.navigatedAt = Date.now();
  await page.goto(url, { waitUntil: 'domcontentloaded' });
  return page;
}

// Polls `fn` (run in the page) until it returns a truthy value; fails after
// `timeoutMs`, never sooner than WAIT_FLOOR_MS.
export async function waitForPage(page, fn, { timeoutMs = 60000, pollMs = 100, arg } = {}) {
  const handle = await page.waitForFunction(fn, arg, { timeout: Math.max(timeoutMs, WAIT_FLOOR_MS), polling: pollMs });
  return handle.jsonValue();
}

export function artifactPath(name) {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  return path.join(ARTIFACTS, name);
}

// A screenshot of a page or locator kept in tests/artifacts for a person to
// look at. Nothing checks it, so one that cannot be taken in time (an element
// never still while the page draws) is logged and skipped.
export async function saveArtifact(target, name, options = {}) {
  try {
    await target.screenshot({ timeout: 30000, ...options, path: artifactPath(name) });
  } catch (err) {
    console.log(`# artifact ${name} skipped: ${String(err.message).split('\n')[0]}`);
  }
}
