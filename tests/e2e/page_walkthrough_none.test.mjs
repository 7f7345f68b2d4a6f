// A project with sources but no build and no walkthrough.json, under a real
// `brixel start` on the example board's toolchain, in headless Chromium: the
// page has no board, and `brixel walkthrough start` says there is no
// walkthrough for this board and how to make one instead of playing another
// board's tour; once walkthrough-gen has written one, the next start plays it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { launchBrowser, openPage, saveArtifact, waitForPage } from '../helpers/browser.mjs';
import { brixel, stopAll, stopProcess } from '../helpers/run.mjs';
import { waitForWalkthroughStatus, walkthroughStatus } from '../helpers/page_checks.mjs';
import {
  cleanUpAfterFile,
  copyExampleBuild,
  exampleProject,
  requireExampleToolchain,
  spawnStart,
  startEnv,
} from '../helpers/start.mjs';

const usedPorts = cleanUpAfterFile();
after(stopAll);

function note() {
  const el = (id) => document.getElementById(id);
  const shown = (e) => !!e && e.style.display !== 'none';
  const bar = el('walkthrough-bar');
  return {
    bar: bar.style.display,
    title: el('wt-step-title').textContent,
    text: el('wt-step-text').textContent,
    code: [...el('wt-step-text').querySelectorAll('code')].map((c) => c.textContent),
    controls: [bar.querySelector('.wt-footer'), el('wt-progress'), el('wt-pause'), el('wt-narration-toggle')].map(shown),
    close: shown(el('wt-close')),
    button: el('tb-walkthrough').classList.contains('active'),
    steps: WALKTHROUGH.length,
  };
}

test('no walkthrough.json: the bar says so and names walkthrough-gen; status shows 0 steps', { timeout: 300000 }, async () => {
  requireExampleToolchain();
  const env = startEnv();
  const dir = exampleProject(env);
  const { child, port } = await spawnStart(dir, env, usedPorts);
  const context = await launchBrowser({ viewport: { width: 960, height: 600 } });
  const client = (args) => brixel([...args, '--port', String(port)], { env });
  const status = () => walkthroughStatus(client);
  const waitForStatus = (want) => waitForWalkthroughStatus(client, want);
  try {
    await child.waitFor(/brixel listening on http:\/\/127\.0\.0\.1:\d+\n/, 90000);
    assert.ok(!fs.existsSync(path.join(dir, 'walkthrough.json')), 'start made no walkthrough without a build');
    const url = /^OK: open (\S+)$/m.exec(child.stdoutText)[1];
    const page = await openPage(context, url);
    await waitForPage(page, () => /^GLB: (not built|missing)$/.test(document.getElementById('glb-pill').textContent), { timeoutMs: 60000 });
    // the page's start-up read of walkthrough.json has come back empty
    await waitForPage(page, () => typeof WALKTHROUGH !== 'undefined' && typeof walkthroughStart === 'function');

    const r = await client(['walkthrough', 'start']);
    assert.equal(r.status, 0, r.stderr);
    assert.equal(r.stdout, 'OK: walkthrough start\n');
    assert.deepEqual(await waitForStatus({ total: 0 }),
      { active: false, currentStepId: null, paused: false, step: 0, title: null, total: 0 });
    assert.deepEqual(await page.evaluate(note), {
      bar: 'flex',
      title: 'No walkthrough for this board',
      text: 'Run brixel walkthrough-gen in the project folder to make one.',
      code: ['brixel walkthrough-gen'],
      controls: [false, false, false, false],
      close: true,
      button: false,
      steps: 0,
    });
    await saveArtifact(page, 'walkthrough-none.png');
    assert.ok(page.consoleLines.includes('log: [walkthrough] no walkthrough for this board; make one with: brixel walkthrough-gen'),
      page.consoleLines.join('\n'));
    assert.ok(!page.consoleLines.some((l) => l.includes('iCE40')), page.consoleLines.join('\n'));
    // next, pause and the keys have no tour to drive
    for (const action of ['next', 'pause']) assert.equal((await client(['walkthrough', action])).status, 0);
    await new Promise((res) => setTimeout(res, 1200));
    assert.equal((await status()).active, false);

    // the close button and Escape put the note away; the toolbar button brings it back and takes it away
    await page.$eval('#wt-close', (el) => el.click());
    assert.equal(await page.evaluate(() => document.getElementById('walkthrough-bar').style.display), 'none');
    await page.$eval('#tb-walkthrough', (el) => el.click());
    await waitForPage(page, () => document.getElementById('walkthrough-bar').style.display === 'flex');
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.getElementById('walkthrough-bar').style.display), 'none');
    await page.$eval('#tb-walkthrough', (el) => el.click());
    await waitForPage(page, () => document.getElementById('walkthrough-bar').style.display === 'flex');
    await page.$eval('#tb-walkthrough', (el) => el.click());
    assert.equal(await page.evaluate(() => document.getElementById('walkthrough-bar').style.display), 'none');

    // Made as the note says (from a build of this board), the walkthrough plays on the next start.
    copyExampleBuild(dir);
    const gen = await brixel(['walkthrough-gen', '--project', dir], { env });
    assert.equal(gen.status, 0, gen.stderr);
    assert.equal((await client(['walkthrough', 'start'])).status, 0);
    const playing = await waitForStatus({ active: true, step: 1 });
    assert.equal(playing.currentStepId, 'intro');
    assert.ok(playing.total > 1, JSON.stringify(playing));
    const shown = await page.evaluate(note);
    assert.deepEqual(shown.controls, [true, true, true, true]);
    assert.equal(shown.button, true);
    assert.equal(await page.evaluate(() => document.getElementById('wt-provenance-banner')), null);
    assert.equal((await client(['walkthrough', 'close'])).status, 0);
    await waitForStatus({ active: false });
  } finally {
    await context.close();
    await stopProcess(child, 'SIGINT');
  }
});
