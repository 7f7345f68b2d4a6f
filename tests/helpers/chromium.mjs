// Debian's Chromium as the tests run it: the binary, its flags, and a
// Playwright browser server the e2e runner starts once per worker. Free of
// side effects on import, so the runner can use it without run.mjs.
import { chromium } from 'playwright-core';

export const CHROMIUM = process.env.CHROMIUM_BIN || '/usr/bin/chromium';

// The endpoint of a browser server to connect to instead of launching one.
export const ENDPOINT_VAR = 'BRIXEL_TEST_BROWSER_WS';

export const FLAGS = [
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

// A browser server for the files of one worker; `wsEndpoint()` is what
// the tests connect to, `close()` ends it.
export function launchBrowserServer() {
  return chromium.launchServer({ executablePath: CHROMIUM, headless: true, args: FLAGS });
}
