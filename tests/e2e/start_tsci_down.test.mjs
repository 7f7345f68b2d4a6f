// Once tsci dev ends, brixel sends nothing more to its port. The example
// board on its real toolchain, its tsci dev killed, and a listener of
// another local user (made here when run as root, else one of ours) on the
// freed port: health, the RunFrame tab, the proxy, the re-run route and
// `brixel rerun` all say tsci dev is down, the 3D view keeps serving, and
// the listener is never even connected to. And on a preview whose tsci port
// another user holds, each connection there is refused before a byte of a
// request, its secret or a file goes out.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import { launchBrowser, openPage } from '../helpers/browser.mjs';
import { otherUser as makeUser, reachedBy, squat } from '../helpers/other_user.mjs';
import { waitForBoard } from '../helpers/page_checks.mjs';
import { brixel, freePort, readToken, stopAll, stopProcess, tokenFile } from '../helpers/run.mjs';
import {
  cleanUpAfterFile,
  copyExampleBuild,
  exampleProject,
  pidLockPath,
  processesMentioning,
  requireExampleToolchain,
  spawnStart,
  standInProject,
  startEnv,
  waitFor,
} from '../helpers/start.mjs';
import { startTestServer } from '../helpers/test_server.mjs';

const usedPorts = cleanUpAfterFile();
after(stopAll);
const otherUser = () => makeUser(after);

const LISTENING = /brixel listening on http:\/\/127\.0\.0\.1:\d+\n/;
const RESTART = 'Hint: the 3D view keeps serving; restart the preview for RunFrame and rerun: `brixel stop`, then `brixel start <project-dir>`\n';

// A request to the preview with its token, on a fresh connection.
function request(port, method, target) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method, path: target, agent: false, headers: { 'X-Brixel-Token': readToken(port) } }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks).toString('utf8') }));
    });
    req.on('error', reject);
    req.end();
  });
}

describe('a preview whose tsci dev ended', { timeout: 400000 }, () => {
  test('sends nothing to the port another user took, says tsci dev is down everywhere and keeps the 3D view', { timeout: 360000 }, async () => {
    requireExampleToolchain();
    const user = await otherUser();
    const env = startEnv();
    const dir = exampleProject(env);
    copyExampleBuild(dir);
    const { child: start, port, tsci } = await spawnStart(dir, env, usedPorts);
    const context = await launchBrowser();
    try {
      await start.waitFor(LISTENING, 90000);
      await waitFor(async () => (await brixel(['health', '--port', String(port)])).status === 0, 30000, 'a healthy preview');

      // tsci dev dies (a crash, the out-of-memory killer): start says so once.
      const [[devPid]] = processesMentioning(path.join(dir, 'node_modules/.bin/tsci')).filter(([, a]) => a.includes('dev'));
      process.kill(devPid, 'SIGKILL');
      const ended = 'exited (signal: 9 (SIGKILL))';
      await start.waitFor(/brixel: tsci dev exited/, 10000);
      assert.ok(start.stderrText.includes(`brixel: tsci dev ${ended}; nothing more goes to port ${tsci}: `
        + 'RunFrame and rerun are off until the next `brixel start`\n'), start.stderrText);
      const squatter = await squat(user, tsci);

      // health: down, with how it ended.
      for (let i = 0; i < 3; i++) {
        const health = await brixel(['health', '--port', String(port)]);
        assert.equal(health.status, 1);
        assert.equal(health.stderr, `ERROR: tsci dev is not running: it ${ended}\n${RESTART}Error: unhealthy\n`);
      }
      const reply = await request(port, 'GET', '/health');
      assert.deepEqual(JSON.parse(reply.body),
        { ok: true, project_dir: dir, tsci_exit: { code: null, signal: 9 }, tsci_reachable: false });

      // RunFrame, the proxy and the re-run route answer that tsci dev is not running.
      const down = `tsci dev is not running: it ${ended}`;
      assert.deepEqual(await request(port, 'GET', '/runframe/'), { status: 503, body: `tsci dev not reachable on port ${tsci}: ${down}` });
      assert.deepEqual(await request(port, 'GET', '/runframe/api/files/list'), { status: 502, body: `upstream /api/files/list: ${down}` });
      assert.deepEqual(await request(port, 'POST', '/rerun'), { status: 502, body: `upsert failed: ${down}` });

      // `brixel rerun` pushes nothing and says why.
      const rerun = await brixel(['rerun', '--port', String(port)], { env });
      assert.equal(rerun.status, 1);
      assert.equal(rerun.stderr, `ERROR: tsci dev is not running: it ${ended}; lib/index.tsx was not pushed\n${RESTART}Error: upsert failed\n`);

      // The owner's RunFrame tab shows the same answer, and the 3D view its board.
      const url = /^OK: open (\S+)$/m.exec(start.stdoutText)[1];
      const page = await openPage(context, `${url}#tsci-live`);
      let frame;
      await waitFor(() => (frame = page.frames().find((f) => f !== page.mainFrame() && new URL(f.url()).pathname === '/runframe/')), 30000, 'the RunFrame frame');
      await waitFor(async () => (await frame.evaluate(() => document.body?.innerText ?? '')).includes(down), 30000, 'the frame\'s text');
      await waitForBoard(page);
      assert.equal((await request(port, 'GET', '/glb')).status, 200);

      assert.deepEqual(reachedBy(squatter), [], 'the port\'s new holder was never connected to');
      await stopProcess(squatter);

      // stop still ends it all cleanly (Ctrl-C after such an end: start_sequence).
      assert.equal((await brixel(['stop', '--port', String(port)])).stdout, 'OK: stopped\n');
      assert.deepEqual(await start.exited, { code: 0, signal: null });
      assert.equal(start.stderrText.match(/brixel: tsci dev exited/g).length, 1);
      assert.ok(!fs.existsSync(pidLockPath(port)), 'lock removed');
      assert.ok(!fs.existsSync(tokenFile(port)), 'token removed');
      assert.deepEqual(processesMentioning(dir), [], 'nothing of the project left');
    } finally {
      await context.close();
      await stopProcess(start, 'SIGINT');
    }
  });
});

describe('a tsci port another user holds', () => {
  test('each connection there is refused before a byte of a request goes out', async (t) => {
    const user = await otherUser();
    if (!user.name) {
      t.skip(user.reason);
      return;
    }
    const env = startEnv();
    const dir = standInProject(env);
    const tsci = await freePort();
    const squatter = await squat(user, tsci);
    // The test server has no tsci dev child: only the check of each connection stands.
    const server = await startTestServer(dir, { tsciPort: tsci, env });
    usedPorts.push(server.port);
    fs.writeFileSync(pidLockPath(server.port), String(server.proc.pid));
    const uid = user.uid;
    const held = `refused: 127.0.0.1:${tsci} is held by another user (uid ${uid}), not by our tsci dev`;
    const base = `http://127.0.0.1:${tsci}/`;
    try {
      assert.deepEqual(await request(server.port, 'GET', '/runframe/'),
        { status: 503, body: `tsci dev not reachable on port ${tsci}: ${base}: ${held}` });
      assert.deepEqual(await request(server.port, 'GET', '/runframe/api/files/get?file_path=lib/index.tsx'),
        { status: 502, body: `upstream /api/files/get?file_path=lib/index.tsx: ${held}` });
      assert.deepEqual(await request(server.port, 'POST', '/rerun'),
        { status: 502, body: `upsert failed: http://127.0.0.1:${tsci}/api/files/upsert: ${held}` });
      const health = JSON.parse((await request(server.port, 'GET', '/health')).body);
      assert.equal(health.tsci_reachable, false);
      const rerun = await brixel(['rerun', '--port', String(server.port)], { env });
      assert.equal(rerun.status, 1);
      assert.ok(rerun.stderr.startsWith(`ERROR: tsci dev upsert failed: http://127.0.0.1:${server.port}/runframe/api/files/upsert: status code 502\n`), rerun.stderr);

      const reached = reachedBy(squatter);
      assert.ok(reached.includes('connection'), 'connected, then refused');
      assert.deepEqual(reached.filter((l) => l.startsWith('data ')), [], 'no byte of any request');
    } finally {
      fs.rmSync(pidLockPath(server.port), { force: true });
      await server.stop();
      await stopProcess(squatter);
    }
  });
});
