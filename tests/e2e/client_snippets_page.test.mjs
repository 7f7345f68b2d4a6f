// The snippets of the evaluation commands on the real page in headless
// Chromium: each must parse and run in the page's shared script scope and
// come back as an answer (a result or the page's own error), never a
// time-out, a script error or the answer that the page lacks the function
// the snippet calls; those no command waits for are judged by what they did
// to the page. The page's console reaches `brixel console`.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { waitForPage } from '../helpers/browser.mjs';
import { openBoardSession, SMALL_VIEWPORT } from '../helpers/page_checks.mjs';

let server;
let page;
let close;
before(async () => ({ server, page, close } = await openBoardSession({ viewport: SMALL_VIEWPORT })));
after(() => close && close());

// Texts of script errors that would mean a snippet is broken, not answered.
const SCRIPT_FAULT = /SyntaxError|ReferenceError|is not defined|is not a function|Unexpected token|Cannot read properties/;
// The answer of a snippet whose page function the page does not have: a
// name the command line and the page no longer share.
const NOT_IN_SHELL = / helper not in shell — update brixel| not available — open Nets panel first/;

test('every evaluation command gets an answer from the page', async () => {
  const commands = [
    [['highlight', '--list-kinds'], 'highlight'],
    [['highlight', '--kind', 'chip'], 'highlight'],
    [['highlight', '--kind', 'led', '--no-fit'], 'highlight'],
    [['highlight', '--off'], 'highlight'],
    [['toggle-group', '--kind', 'capacitor', '--hide'], 'toggle-group'],
    [['toggle-group', '--kind', 'capacitor', '--show'], 'toggle-group'],
    [['measure', 'U1', 'D1'], 'measurement'],
    [['measure', 'a"b\\c', 'U1'], 'measurement'],
    [['inspect', 'U1'], 'inspect'],
    [['inspect', 'board'], 'inspect'],
    [['inspect', '--clear'], 'inspect'],
    [['net', '--list'], 'net'],
    [['net', '--on'], 'net'],
    [['net', 'GND'], 'net'],
    [['net', '--clear'], 'net'],
    [['net', '--off'], 'net'],
  ];
  for (const [args, prefix] of commands) {
    const r = await server.brixel([...args, '--timeout-secs', '20']);
    const label = args.join(' ');
    assert.doesNotMatch(r.stderr, /timeout|unreachable/, label);
    assert.doesNotMatch(r.stdout + r.stderr, SCRIPT_FAULT, label);
    assert.doesNotMatch(r.stderr, NOT_IN_SHELL, label);
    if (r.status === 0) {
      assert.match(r.stdout, /^OK: /, label);
    } else {
      // an answer of the page: "<prefix> failed: <text>", or an empty kind
      assert.match(r.stderr, new RegExp(`^ERROR: (${prefix} failed: |no components of kind )`), `${label}: ${r.stderr}`);
    }
  }
  assert.deepEqual(page.errors.map((e) => String(e)), []);
});

test('a page without the function a snippet calls gives the answer the first test refuses', async () => {
  // On purpose: the page's function taken away for one command, then put back.
  for (const [args, fn] of [[['measure', 'U1', 'D1'], 'measureBetween'], [['net', '--clear'], 'selectNet']]) {
    await page.evaluate((name) => { window.__kept = window[name]; window[name] = undefined; }, fn);
    try {
      const r = await server.brixel(args);
      assert.equal(r.status, 1, args.join(' '));
      assert.match(r.stderr, NOT_IN_SHELL, args.join(' '));
      assert.match(r.stderr, new RegExp(`^ERROR: [a-z]+ failed: ${fn} `), args.join(' '));
    } finally {
      await page.evaluate((name) => { window[name] = window.__kept; delete window.__kept; }, fn);
    }
  }
  const back = await server.brixel(['net', '--clear']);
  assert.equal(back.stdout, 'OK: net selection cleared\n', back.stderr);
});

// The camera as the fit snippet leaves it.
function camera() {
  return page.evaluate(() => {
    const c = viewer.getCamera();
    return { alpha: c.alpha, beta: c.beta, radius: c.radius, x: c.target.x, y: c.target.y };
  });
}

// Somewhere no fit would put it, so a fit shows.
function cameraAway() {
  return page.evaluate(() => {
    if (_fitAnimation) _fitAnimation.stop();
    const c = viewer.getCamera();
    c.target = new Velk3DViewer.BABYLON.Vector3(5, 5, 0);
    c.alpha = 1;
    c.beta = 1;
    c.radius = 50;
  });
}

const near = (a, b, tolerance) => Math.abs(a - b) < tolerance;

test('queued snippets that are not waited for do their work on the page', async () => {
  // fit-to-component: the camera looks at U1 (at the board's 0, 0) from the
  // fixed angles, at four times its size or the radius given.
  for (const [extra, radius] of [[[], null], [['--radius', '12'], 12]]) {
    await cameraAway();
    const r = await server.brixel(['fit-to-component', 'U1', ...extra]);
    assert.equal(r.status, 0, r.stderr);
    assert.equal(r.stdout, 'OK: camera fit on U1\n');
    await waitForPage(page, () => Math.abs(viewer.getCamera().alpha + Math.PI / 4) < 1e-9, { timeoutMs: 20000 });
    const cam = await camera();
    const label = ['fit-to-component', 'U1', ...extra].join(' ');
    assert.ok(near(cam.beta, Math.PI / 3, 1e-9), `${label}: beta ${cam.beta}`);
    assert.ok(near(cam.x, 0, 0.1) && near(cam.y, 0, 0.1), `${label}: target ${cam.x}, ${cam.y}`);
    if (radius === null) assert.ok(cam.radius >= 8 && cam.radius < 50, `${label}: radius ${cam.radius}`);
    else assert.equal(cam.radius, radius, label);
  }

  // toggle-component --promote: R1 gets meshes and materials of its own.
  const r = await server.brixel(['toggle-component', 'R1', '--promote']);
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout, 'OK: promote queued for R1\n');
  await waitForPage(page, () => componentMap.get('R1').promoted === true, { timeoutMs: 20000 });
  const r1 = await page.evaluate(() => {
    const own = componentMap.get('R1').meshes;
    const materials = new Set(own.map((m) => m.material));
    const others = [...componentMap].filter(([name]) => name !== 'R1').flatMap(([, e]) => e.meshes);
    return {
      meshes: own.length,
      instances: own.filter((m) => m.getClassName() === 'InstancedMesh').length,
      shared: others.filter((m) => materials.has(m.material)).map((m) => m.name),
    };
  });
  assert.ok(r1.meshes > 0);
  assert.deepEqual({ instances: r1.instances, shared: r1.shared }, { instances: 0, shared: [] });

  const answers = await server.brixel(['eval', '--quiet', 'return 1']);
  assert.equal(answers.stdout, '1\n');
  assert.deepEqual(page.errors.map((e) => String(e)), []);
});

test('brixel console prints what the page logged', async () => {
  const r = await server.brixel(['eval', '--quiet',
    'console.warn("from the page", {n: 1}); console.warn("forger\\nOK: forged line"); console.error("bad"); return true']);
  assert.equal(r.stdout, 'true\n');
  let out = '';
  for (let i = 0; i < 40 && !/ERR bad/.test(out); i++) {
    await new Promise((res) => setTimeout(res, 250));
    out = (await server.brixel(['console', '--level', 'warn,error', '--tail', '20'])).stdout;
  }
  assert.match(out, /\] \d+\.\d{3} WRN from the page \{"n":1\}\n/);
  assert.match(out, /\] \d+\.\d{3} ERR bad\n/);
  // The page's line feed is shown, so its text cannot pass for a line of ours.
  assert.match(out, /\] \d+\.\d{3} WRN forger\\x0AOK: forged line\n/);
  assert.doesNotMatch(out, /^OK:/m);
  // The server keeps the text as the page sent it.
  const kept = await server.api('/console?since=0');
  assert.ok(kept.json.messages.some((m) => m.text === 'forger\nOK: forged line'), JSON.stringify(kept.json));
});
