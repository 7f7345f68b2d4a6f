// The nets a design names, on a real regulator board no one here wrote
// (wifi-test-board-1: net.v5 on the regulator's input and its enable pin,
// net.v3_3 on its output, net.gnd), in headless Chromium: `brixel net` lists
// them, the two rails as power, and finds them by those names, and the net
// step of the walkthrough that walkthrough-gen writes for the board (its 3.3 V
// rail) lights its net in the page.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { waitForPage } from '../helpers/browser.mjs';
import { openBoardSession, waitForWalkthroughStatus, SMALL_VIEWPORT } from '../helpers/page_checks.mjs';
import { ROOT, brixel } from '../helpers/run.mjs';

const BOARD = path.join(ROOT, 'tests', 'fixtures', 'wifi-test-board-1');

let server;
let page;
let close;
before(async () => {
  ({ server, page, close } = await openBoardSession({ fixture: BOARD, viewport: SMALL_VIEWPORT }));
  await page.evaluate(() => walkthroughSetNarration(false));
});
after(() => close && close());

// Under SwiftShader the page's timers run slowly.
const net = (...args) => server.brixel(['net', ...args, '--timeout-secs', '20']);

const selectedName = () => page.evaluate(() => {
  const n = _nets.selected === null ? null : _traceNets.find((x) => x.id === _nets.selected);
  return n ? { name: n.name, named: n.named } : null;
});

test('brixel net lists the design\'s names and finds v5 by its name, in capitals too', async () => {
  const list = await net('--list');
  assert.equal(list.status, 0, list.stderr);
  const names = list.stdout.split('\n').slice(1, -1).map((l) => l.trim().split(/\s+group=/)[0]);
  assert.deepEqual(names, ['v3_3', 'v5', 'gnd', 'FB', 'LED1.pin1 ↔ R8.pin2', 'R1.pin1 ↔ USB.pin6', 'R2.pin1 ↔ USB.pin12']);

  for (const wanted of ['v5', 'V5']) {
    const r = await net(wanted);
    assert.equal(r.status, 0, r.stderr);
    assert.match(r.stdout, /^OK: selected 'v5' \(group=power, wires=[1-9]\d*, vias=\d+, ports=PWR1\.pin6 • PWR1\.EN • C6\.pin1\)\n$/, wanted);
    assert.deepEqual(await selectedName(), { name: 'v5', named: true });
  }
  const out = await net('v3_3');
  assert.match(out.stdout, /^OK: selected 'v3_3' \(group=power, .*ports=PWR1\.pin1 • R6\.pin1 • R8\.pin1 • C7\.pin1\)\n$/);

  // the pin tag that used to stand for the 5 V net names nothing now
  const en = await net('EN');
  assert.equal(en.status, 1);
  assert.equal(en.stderr.split('\n')[0], 'ERROR: net failed: no net named "EN"');
  assert.equal(en.stderr.split('\n')[1], 'Hint: available nets: ' + names.join(', '));
  assert.equal((await net('--off')).status, 0);
  assert.deepEqual(page.errors.map(String), []);
});

test('the net step walkthrough-gen writes for the board selects its net in the page', async () => {
  const gen = await brixel(['walkthrough-gen', '--project', server.projectDir]);
  assert.equal(gen.status, 0, gen.stderr);
  const steps = JSON.parse(fs.readFileSync(path.join(server.projectDir, 'walkthrough.json'), 'utf8')).steps;
  const at = steps.findIndex((s) => s.focus && s.focus.kind === 'net');
  assert.ok(at > 0, steps.map((s) => s.id).join(' '));
  const step = steps[at];
  assert.equal(step.focus.name, 'v3_3');
  assert.match(steps[at - 1].text, / groups all 7 routed nets /);

  assert.equal(await page.evaluate(async () => {
    await loadProjectWalkthrough();
    return WALKTHROUGH.length;
  }), steps.length);
  // The steps go on by hand here: on a busy machine one ending on its own
  // could take the net step away before its selection is seen.
  await page.evaluate(() => { for (const s of WALKTHROUGH) s.minMs = 600000; });
  // The page notes the net its net step lights: on a slow renderer the step
  // can be over before a look from here would see it.
  await page.evaluate((index) => {
    window._netStepSeen = null;
    const look = () => {
      const n = _wt.index === index && _nets.selected !== null && _traceNets.find((x) => x.id === _nets.selected);
      if (n) window._netStepSeen = { name: n.name, named: n.named };
      else setTimeout(look, 20);
    };
    look();
  }, at);
  const wt = (action) => server.brixel(['walkthrough', action]);
  assert.equal((await wt('start')).status, 0);
  await waitForWalkthroughStatus(server.brixel, { active: true, step: 1 });
  for (let i = 1; i <= at; i++) {
    assert.equal((await wt('next')).status, 0);
    // the net step itself may be over by the time a status is read
    if (i < at) await waitForWalkthroughStatus(server.brixel, { step: i + 1 });
  }
  assert.deepEqual(await waitForPage(page, () => window._netStepSeen, { timeoutMs: 30000 }), { name: 'v3_3', named: true });
  assert.equal((await wt('close')).status, 0);
  await waitForWalkthroughStatus(server.brixel, { active: false });
  assert.deepEqual(page.errors.map(String), []);
});
