// The page and the access token in headless Chromium: the real page inside
// a sandboxed frame of another port (an opaque origin, as in the workspace's
// webview) works end to end with the token in its address, and without it
// reads nothing and says which address to open; the tsci live tab loads
// RunFrame through the proxy of a real `brixel start` with the token.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, openPage, waitForPage } from '../helpers/browser.mjs';
import { waitForBoard } from '../helpers/page_checks.mjs';
import { evalInPage, startPageServer } from '../helpers/page_server.mjs';
import { request } from '../helpers/test_server.mjs';
import { EXAMPLE, ROOT, brixelProcess, freePort, stopAll, stopProcess } from '../helpers/run.mjs';
import { cleanUpAfterFile, exampleProject, startEnv } from '../helpers/start.mjs';

const usedPorts = cleanUpAfterFile();
after(stopAll);

// A page on a port of its own whose whole content is a sandboxed frame of
// `src`: scripts run, but the frame's origin is opaque ("null").
async function frameHost(src) {
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(`<!doctype html><body style="margin:0"><iframe sandbox="allow-scripts" src="${src}" `
      + 'style="border:0;width:1280px;height:800px"></iframe></body>');
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  after(() => server.close());
  return `http://127.0.0.1:${server.address().port}/`;
}

async function framedPage(context, src) {
  const page = await openPage(context, await frameHost(src));
  let frame;
  for (let i = 0; i < 200 && !frame; i++) {
    frame = page.frames().find((f) => f !== page.mainFrame() && f.url().startsWith(src.split('?')[0]));
    if (!frame) await new Promise((r) => setTimeout(r, 50));
  }
  assert.ok(frame, 'the framed page');
  return { page, frame };
}

describe('in an opaque-origin frame', () => {
  let server;
  let context;
  before(async () => {
    server = await startPageServer();
    context = await launchBrowser();
  });
  after(async () => {
    await context.close();
    await server.stop();
  });

  test('with the token in its address the page works end to end', async () => {
    const { page, frame } = await framedPage(context, server.url);
    assert.equal(await frame.evaluate(() => self.origin), 'null');
    await waitForBoard(page);
    assert.deepEqual(await evalInPage(server, 'return [self.origin, 40 + 2]'), ['null', 42]);
    const toggled = await server.brixel(['toggle', 'axes']);
    assert.equal(toggled.status, 0, toggled.stderr);
    await waitForPage(frame, () => document.getElementById('toast').textContent === 'axes: on');
    assert.equal(await frame.evaluate(() => document.getElementById('access-token-line')), null);
    await page.close();
  });

  test('without it the page reads nothing and names the address to open', async () => {
    const { page, frame } = await framedPage(context, `${server.base}/`);
    await waitForPage(frame, () => document.getElementById('access-token-line') !== null);
    const shown = await frame.evaluate(async () => ({
      line: document.getElementById('access-token-line').textContent,
      banner: document.getElementById('bridge-fail-banner'),
      state: (await fetch('state')).status,
      guessed: (await fetch('state?brixel_token=' + '0'.repeat(32))).status,
    }));
    assert.deepEqual(shown, {
      line: `This page has no valid access token: open the address \`brixel start\` printed (${server.base}/?brixel_token=…)`,
      banner: null,
      state: 403,
      guessed: 403,
    });
    await page.close();
  });
});

describe('the tsci live tab of a real start', { timeout: 300000 }, () => {
  test('RunFrame loads through the proxy with the token', { timeout: 240000 }, async () => {
    for (const rel of ['node_modules/.bin/bun', 'node_modules/.bin/tsci']) {
      assert.ok(fs.existsSync(path.join(EXAMPLE, rel)), `${rel} of the example is missing; run scripts/setup`);
    }
    const env = startEnv();
    const dir = exampleProject(env);
    fs.cpSync(path.join(ROOT, 'tests/fixtures/soic-blinker/dist'), path.join(dir, 'dist'), { recursive: true });
    const port = await freePort();
    usedPorts.push(port);
    const child = brixelProcess(['start', dir, '--port', String(port), '--tsci-port', String(await freePort()),
      '--no-open', '--no-auto-quote'], { env });
    const context = await launchBrowser();
    try {
      await child.waitFor(/brixel listening on http:\/\/127\.0\.0\.1:\d+\n/, 90000);
      const url = /^OK: open (\S+)$/m.exec(child.stdoutText)[1];
      const refused = [];
      const runframe = [];
      const page = await openPage(context, `${url}#tsci-live`);
      page.on('response', (r) => {
        const where = new URL(r.url());
        if (where.port !== String(port)) return;
        if (r.status() === 403) refused.push(where.pathname);
        if (where.pathname.startsWith('/runframe/')) runframe.push(`${r.status()} ${where.pathname}${where.search}`);
      });
      // RunFrame's own script asks the proxy for the board's source.
      const board = '200 /runframe/api/files/get?file_path=lib%2Findex.tsx';
      for (let i = 0; i < 600 && !runframe.includes(board); i++) await new Promise((r) => setTimeout(r, 100));
      assert.ok(runframe.includes(board), runframe.join('\n'));
      assert.ok(runframe.some((l) => l.startsWith('200 /runframe/standalone.min.js')), runframe.join('\n'));
      assert.deepEqual(refused.filter((p) => p.startsWith('/runframe/')), [], 'nothing of RunFrame is refused');
      const frame = page.frames().find((f) => new URL(f.url()).pathname === '/runframe/');
      assert.equal(await frame.evaluate(() => document.querySelector('#access-token-line')), null);
      await waitForBoard(page);
      // What was refused (RunFrame's own absolute script, say) has no route anyway.
      for (const p of new Set(refused)) assert.equal((await request(port, 'GET', p)).status, 404, p);
    } finally {
      await context.close();
      await stopProcess(child, 'SIGINT');
    }
  });
});
