// Headless Chromium for the page tests: Debian's chromium driven by
// playwright-core, a fresh profile per launch, and small waits on page state.
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { ROOT, tempDir } from './run.mjs';

export const CHROMIUM = process.env.CHROMIUM_BIN || '/usr/bin/chromium';
export const ARTIFACTS = path.join(ROOT, 'tests', 'artifacts');

const FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  // SwiftShader runs WebGL on the CPU; allow it without a GPU.
  '--enable-unsafe-swiftshader',
  '--use-angle=swiftshader',
];

// Launches Chromium on a fresh profile. The returned context closes the
// browser and removes the profile in `close()`.
export async function launchBrowser({ viewport = { width: 1280, height: 800 } } = {}) {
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

// Polls `fn` (run in the page) until it returns a truthy value.
export async function waitForPage(page, fn, { timeoutMs = 60000, pollMs = 100, arg } = {}) {
  const handle = await page.waitForFunction(fn, arg, { timeout: timeoutMs, polling: pollMs });
  return handle.jsonValue();
}

export function artifactPath(name) {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  return path.join(ARTIFACTS, name);
}
