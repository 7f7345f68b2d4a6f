// toggle-component, toggle-group, list-chips and fit-to-component against
// the real server, with a scripted page answering the evaluation queue and
// the snippets run in a stand-in of the page's global scope.
import assert from 'node:assert/strict';
import http from 'node:http';
import { after, afterEach, before, describe, test } from 'node:test';
import { BRIXEL, brixel, freePort, run, stopAll, tempDir, writeToken } from '../helpers/run.mjs';
import { Vector3, boxMesh, brixelWithPage, pageWorld, reset } from '../helpers/page_world.mjs';
import { ScriptedPage, runLikeThePage } from '../helpers/scripted_page.mjs';
import { getJson, postJson, startTestServer } from '../helpers/test_server.mjs';
import { setViewer } from '../../src/assets/page/core/scene.js';
import { fitCameraToComponent } from '../../src/assets/page/viewer/framing.js';

after(stopAll);
afterEach(reset);

let server;
before(async () => {
  server = await startTestServer(tempDir('brixel-components-'));
});
const pb = (...args) => brixel([...args, '--port', String(server.port)]);
const takeCommand = async () => (await getJson(server.port, '/api/camera-command')).json;
const pendingJob = async () => (await getJson(server.port, '/eval/pending')).json;

describe('toggle-component', () => {
  test('sets, flips and reports the visibility the server answers', async () => {
    const hide = await pb('toggle-component', 'U1', '--hide');
    assert.equal(hide.stdout, 'OK: U1 -> hidden\n');
    assert.deepEqual(await takeCommand(), { name: 'U1', type: 'toggle_component', visible: false });
    const flip = await pb('toggle-component', 'U1');
    assert.equal(flip.stdout, 'OK: U1 -> visible\n');
    const flipAgain = await pb('toggle-component', 'U1');
    assert.equal(flipAgain.stdout, 'OK: U1 -> hidden\n');
    const show = await pb('toggle-component', 'U1', '--show');
    assert.equal(show.stdout, 'OK: U1 -> visible\n');
    const fresh = await pb('toggle-component', 'R7');
    assert.equal(fresh.stdout, 'OK: R7 -> hidden\n', 'a name never seen counts as visible and flips to hidden');
    const state = (await getJson(server.port, '/state')).json;
    assert.deepEqual(state.component_visibility, { R7: false, U1: true });
  });

  test('posts only the name without a flag; reads a reply without "visible" as visible', async () => {
    const bodies = [];
    const replies = ['{}', 'not json', '{"visible":"false"}', '{"visible":false}'];
    const scripted = http.createServer((req, res) => {
      let body = '';
      req.on('data', (c) => { body += c; });
      req.on('end', () => {
        bodies.push(body);
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(replies[bodies.length - 1]);
      });
    });
    await new Promise((r) => scripted.listen(0, '127.0.0.1', r));
    const port = String(scripted.address().port);
    writeToken(port);
    const lines = [];
    for (const flags of [[], [], ['--show'], ['--hide']]) {
      lines.push((await brixel(['toggle-component', 'U1', ...flags, '--port', port])).stdout);
    }
    scripted.close();
    assert.deepEqual(lines, ['OK: U1 -> visible\n', 'OK: U1 -> visible\n', 'OK: U1 -> visible\n', 'OK: U1 -> hidden\n']);
    assert.deepEqual(bodies, ['{"name":"U1"}', '{"name":"U1"}', '{"name":"U1","visible":true}', '{"name":"U1","visible":false}']);
  });

  test('an empty name and a missing server fail with the list-chips hint', async () => {
    const empty = await pb('toggle-component', '');
    assert.equal(empty.status, 1);
    assert.match(empty.stderr, /^ERROR: request failed: http:\/\/127\.0\.0\.1:\d+\/api\/toggle-component: status code 400\n/);
    assert.match(empty.stderr, /\nHint: `brixel list-chips` shows the known component names\nError: request failed\n$/);
    const port = await freePort();
    const none = await brixel(['toggle-component', 'U1', '--port', String(port)]);
    assert.equal(none.status, 1);
    assert.match(none.stderr, /^ERROR: request failed: .+\nHint: .+\nError: request failed\n$/);
  });

  test('--promote queues the promotion without waiting for the page', async () => {
    const r = await pb('toggle-component', 'R"1\\', '--promote');
    assert.equal(r.status, 0, r.stderr);
    assert.equal(r.stdout, 'OK: promote queued for R"1\\\n');
    const job = await pendingJob();
    assert.equal(job.code, 'return JSON.stringify(window.promoteComponent("R\\"1\\\\"))');
    const seen = [];
    pageWorld({ promoteComponent: (name) => { seen.push(name); return { ok: true, promoted: true }; } });
    assert.equal(await runLikeThePage(job.code), '{"ok":true,"promoted":true}');
    assert.deepEqual(seen, ['R"1\\']);
    const port = await freePort();
    const none = await brixel(['toggle-component', 'U1', '--promote', '--port', String(port)]);
    assert.equal(none.status, 1);
    assert.match(none.stderr, /^ERROR: promote request failed: http:\/\/127\.0\.0\.1:\d+\/eval: .+\nError: promote failed\n$/);
  });
});

describe('toggle-group', () => {
  const withPage = async (world, args) => ({ r: await brixelWithPage(server, world, ['toggle-group', ...args]) });

  test('reports the count the page gives back, as typed', async () => {
    const calls = [];
    const toggleGroup = (kind, visible) => {
      calls.push([kind, visible]);
      const count = { led: 3, capacitor: 12 }[kind] ?? 0;
      return { ok: true, kind, count, visible, names: [] };
    };
    const shown = await withPage({ toggleGroup }, ['--kind', 'led', '--show']);
    assert.equal(shown.r.stdout, 'OK: showed 3 led(s)\n');
    const hidden = await withPage({ toggleGroup }, ['--kind', 'capacitor', '--hide']);
    assert.equal(hidden.r.stdout, 'OK: hid 12 capacitor(s)\n');
    const empty = await withPage({ toggleGroup }, ['--kind', 'mounting', '--hide']);
    assert.equal(empty.r.status, 1);
    assert.equal(empty.r.stderr, "ERROR: no components of kind 'mounting' on this board\n" +
      'Hint: run `brixel highlight --list-kinds` for valid kinds\nError: empty kind\n');
    assert.deepEqual(calls, [['led', true], ['capacitor', false], ['mounting', false]]);
  });

  test('a page without the helper, a missing action and a silent page', async () => {
    const old = await withPage({}, ['--kind', 'led', '--show']);
    assert.equal(old.r.status, 1);
    assert.equal(old.r.stderr, 'ERROR: toggle-group failed: toggleGroup helper not in shell — update brixel\n' +
      'Error: toggleGroup helper not in shell — update brixel\n');

    const none = await pb('toggle-group', '--kind', 'led');
    assert.equal(none.status, 1);
    assert.equal(none.stderr, 'ERROR: pass either --hide or --show\nError: missing action\n');
    assert.equal((await getJson(server.port, '/eval/pending')).status, 204, 'nothing was queued');

    const page = new ScriptedPage(server.url, { answer: () => ScriptedPage.SILENT }).start();
    const silent = await pb('toggle-group', '--kind', 'led', '--hide', '--timeout-secs', '1');
    await page.stop();
    assert.equal(silent.status, 1);
    assert.match(silent.stderr, /^ERROR: timeout waiting for toggle-group result eval_\d+\S*\nError: timeout\n$/);
  });
});

describe('list-chips', () => {
  test('groups the reported names by kind in byte order', async () => {
    const fresh = await startTestServer(tempDir('brixel-components-'));
    const port = String(fresh.port);
    const before = await brixel(['list-chips', '--port', port]);
    assert.equal(before.status, 0);
    assert.equal(before.stdout, '');
    assert.equal(before.stderr, 'ERROR: no components reported by the webview yet\n' +
      'Hint: open the 3D tab in the brixel webview so the UI can enumerate the GLB scene graph\n');

    const report = [{ name: 'U1', kind: 'chip' }, { name: 'C1' }, { name: 'C2', kind: 'capacitor' },
      { kind: 'led' }, { name: 'Board', kind: 'board' }, { name: 'C0', kind: 'capacitor' }];
    await postJson(fresh.port, '/api/components', { components: report });
    const r = await brixel(['list-chips', '--port', port]);
    assert.equal(r.stdout, 'board: Board\ncapacitor: C2, C0\nchip: U1\nled: ?\nmisc: C1\n');
    const json = await brixel(['list-chips', '--json', '--port', port]);
    assert.equal(json.stdout, JSON.stringify(report.map((e) => Object.fromEntries(Object.entries(e).sort())), null, 2) + '\n');
    await fresh.stop();

    const gone = await brixel(['list-chips', '--port', port]);
    assert.equal(gone.status, 1);
    assert.match(gone.stderr, /^ERROR: could not reach brixel: .+\nHint: start it first with `brixel start <project-dir>`\nError: unreachable\n$/);
  });
});

describe('list-chips on a terminal', () => {
  test('names and kinds show their control characters on terminals and pipes; --json stays JSON', async () => {
    const fresh = await startTestServer(tempDir('brixel-components-'));
    const port = String(fresh.port);
    await postJson(fresh.port, '/api/components', { components: [
      { name: 'U1\x1b]0;pwned\x07', kind: 'chip' }, { name: 'R\u009b2J\x7f', kind: 'res\x1b[8mistor' },
    ] });
    const onTerminal = async (args) => {
      const r = await run('script', ['-qec', `${BRIXEL} ${args.join(' ')}`, '/dev/null']);
      assert.equal(r.status, 0, r.stdout);
      return r.stdout.replace(/\r\n/g, '\n');
    };
    const tty = await onTerminal(['list-chips', '--port', port]);
    assert.equal(tty, 'chip: U1\\x1B]0;pwned\\x07\nres\\x1B[8mistor: R\\x9B2J\\x7F\n');
    const piped = await brixel(['list-chips', '--port', port]);
    assert.equal(piped.stdout, tty);

    // JSON: the C1 control as a \u escape, the same value; the rest as JSON writes it.
    const json = await brixel(['list-chips', '--json', '--port', port]);
    assert.ok(json.stdout.includes('"R\\u009b2J\x7f"'), json.stdout);
    assert.ok(json.stdout.includes('"U1\\u001b]0;pwned\\u0007"'), json.stdout);
    assert.ok(!/[\u0080-\u009f]/.test(json.stdout), json.stdout);
    assert.deepEqual(JSON.parse(json.stdout).map((c) => c.name), ['U1\x1b]0;pwned\x07', 'R\u009b2J\x7f']);
    assert.equal(await onTerminal(['list-chips', '--json', '--port', port]), json.stdout);
    await fresh.stop();
  });
});

describe('fit-to-component', () => {
  function camera() {
    return { alpha: 0, beta: 0, radius: 1, target: null };
  }

  test('queues the fit, which frames the component on the page', async () => {
    const r = await pb('fit-to-component', 'U1');
    assert.equal(r.stdout, 'OK: camera fit on U1\n');
    const job = await pendingJob();
    assert.match(job.code, /cam\.radius = Math\.max\(8, span \* 4\);/);

    const cam = camera();
    const meshes = [boxMesh([0, 0, 0], [2, 4, 1]), { name: 'no world matrix' }, boxMesh([2, 0, 0], [4, 2, 1])];
    pageWorld({
      componentMap: new Map([['U1', { name: 'U1', kind: 'chip', meshes }]]),
      Velk3DViewer: { BABYLON: { Vector3 } },
      fitCameraToComponent,
    });
    setViewer({ getCamera: () => cam });
    const answer = JSON.parse(await runLikeThePage(job.code));
    assert.deepEqual(answer, { cx: 2, cy: 1.5, cz: 0.5, span: 4, radius: 16 });
    assert.ok(cam.target instanceof Vector3);
    assert.deepEqual({ ...cam.target }, { x: 2, y: 1.5, z: 0.5 });
    assert.equal(cam.alpha, -Math.PI / 4);
    assert.equal(cam.beta, Math.PI / 3);
    assert.equal(meshes[0].computed, 1);

    // small parts get at least radius 8; unknown names and empty maps answer errors
    globalThis.componentMap.set('R1', { name: 'R1', meshes: [boxMesh([0, 0, 0], [1, 0.5, 0.5])] });
    const small = await pb('fit-to-component', 'R1');
    assert.equal(small.status, 0);
    assert.equal(JSON.parse(await runLikeThePage((await pendingJob()).code)).radius, 8);
    await pb('fit-to-component', 'Q9');
    assert.equal(await runLikeThePage((await pendingJob()).code), '{"error":"unknown component"}');
    globalThis.componentMap.set('X1', { name: 'X1', meshes: [{ name: 'no world matrix' }] });
    await pb('fit-to-component', 'X1');
    assert.equal(await runLikeThePage((await pendingJob()).code), '{"error":"no meshes"}');
    setViewer(null);
    await pb('fit-to-component', 'U1');
    assert.equal(await runLikeThePage((await pendingJob()).code), '{"error":"no camera"}');
    delete globalThis.fitCameraToComponent;
    await pb('fit-to-component', 'U1');
    assert.equal(await runLikeThePage((await pendingJob()).code), '{"error":"fitCameraToComponent helper not in shell — update brixel"}');
  });

  test('--radius is sent in its shortest form; non-finite values are refused', async () => {
    await pb('fit-to-component', 'U1', '--radius', '12');
    assert.match((await pendingJob()).code, /cam\.radius = 12;/);
    await pb('fit-to-component', 'U1', '--radius=-2.5');
    assert.match((await pendingJob()).code, /cam\.radius = -2\.5;/);
    for (const value of ['inf', 'NaN', '-infinity']) {
      const r = await pb('fit-to-component', 'U1', `--radius=${value}`);
      assert.equal(r.status, 1, value);
      assert.equal(r.stderr, 'ERROR: --radius must be a finite number\nError: invalid radius\n');
    }
    assert.equal((await getJson(server.port, '/eval/pending')).status, 204);
    const port = await freePort();
    const none = await brixel(['fit-to-component', 'U1', '--port', String(port)]);
    assert.equal(none.status, 1);
    assert.match(none.stderr, /^ERROR: fit-to-component request failed: .+\nError: fit failed\n$/);
  });
});
