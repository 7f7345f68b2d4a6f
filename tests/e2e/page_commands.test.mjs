// view, camera, tour, walkthrough and toggle against the real server: what
// each posts lands in the one-slot mailbox, words outside the vocabularies
// and non-finite numbers are refused before any request.
import assert from 'node:assert/strict';
import http from 'node:http';
import { after, before, describe, test } from 'node:test';
import { brixel, freePort, stopAll, tempDir, writeToken } from '../helpers/run.mjs';
import { getJson, postJson, startTestServer, withToken } from '../helpers/test_server.mjs';

after(stopAll);

let server;
before(async () => {
  server = await startTestServer(tempDir('brixel-page-cmd-'));
});

const pb = (...args) => brixel([...args, '--port', String(server.port)]);
const takeCommand = async () => (await getJson(server.port, '/api/camera-command')).json;

describe('accepted words reach the mailbox as typed', () => {
  const cases = [
    [['view', 'iso'], 'OK: camera set to iso', { type: 'set_view', view: 'iso' }],
    [['view', 'isometric'], 'OK: camera set to isometric', { type: 'set_view', view: 'isometric' }],
    [['view', 'home'], 'OK: camera set to home', { type: 'set_view', view: 'home' }],
    [['camera', '--beta', '0.3'], 'OK: camera set: beta=0.30', { alpha: null, beta: 0.3, radius: null, type: 'set_camera' }],
    [['camera', '--alpha', '1', '--radius', '0.5'], 'OK: camera set: alpha=1.00, radius=0.50x',
      { alpha: 1, beta: null, radius: 0.5, type: 'set_camera' }],
    [['camera', '--alpha', '-1.5708', '--beta', '0.5', '--radius', '2'], 'OK: camera set: alpha=-1.57, beta=0.50, radius=2.00x',
      { alpha: -1.5708, beta: 0.5, radius: 2, type: 'set_camera' }],
    [['tour', 'start'], 'OK: tour start', { action: 'start', type: 'tour' }],
    [['tour', 'stop'], 'OK: tour stop', { action: 'stop', type: 'tour' }],
    [['walkthrough', 'next'], 'OK: walkthrough next', { action: 'next', type: 'walkthrough' }],
    [['walkthrough', 'resume'], 'OK: walkthrough resume', { action: 'resume', type: 'walkthrough' }],
    [['toggle', 'wireframe'], 'OK: toggled wireframe', { name: 'wireframe', type: 'toggle', value: true }],
    [['toggle', 'meshes'], 'OK: toggled meshes', { name: 'meshes', type: 'toggle', value: true }],
  ];
  for (const [args, line, stored] of cases) {
    test(args.join(' '), async () => {
      const r = await pb(...args);
      assert.equal(r.status, 0, r.stderr);
      assert.equal(r.stdout, line + '\n');
      assert.equal(r.stderr, '');
      assert.deepEqual(await takeCommand(), stored);
    });
  }
});

test('the camera body carries all three keys, 1 travelling as a number', async () => {
  await pb('camera', '--alpha', '1');
  const raw = await fetch(`${server.url}/api/camera-command`, withToken(server.url)).then((r) => r.text());
  assert.equal(raw, '{"alpha":1.0,"beta":null,"radius":null,"type":"set_camera"}');
});

test('refusals print their vocabulary and send nothing', async () => {
  const cases = [
    [['view', 'Front'], "ERROR: unknown preset 'Front' — valid: home, front, back, left, right, top, bottom, isometric, iso", 'unknown preset'],
    [['tour', 'spin'], "ERROR: unknown action 'spin' — use 'start' or 'stop'", 'unknown action'],
    [['walkthrough', 'rewind'], "ERROR: unknown action 'rewind' — use one of: start | pause | resume | next | prev | close | status", 'unknown action'],
    [['toggle', 'Wireframe'], "ERROR: unknown button 'Wireframe' — valid: ground, wireframe, axes, home, frame, measure, meshes", 'unknown button'],
    [['camera'], 'ERROR: at least one of --alpha, --beta, or --radius is required', 'no camera param'],
    [['camera', '--radius', 'inf'], 'ERROR: --radius must be a finite number', 'invalid camera value'],
    [['camera', '--beta', '0.2', '--alpha', 'NaN'], 'ERROR: --alpha must be a finite number', 'invalid camera value'],
    // the radius scales the distance: 0 or less would put the camera inside the board
    [['camera', '--radius', '0'], 'ERROR: --radius must be greater than 0', 'invalid camera value'],
    [['camera', '--alpha', '1', '--radius', '-2'], 'ERROR: --radius must be greater than 0', 'invalid camera value'],
    [['camera', '--radius', '-0'], 'ERROR: --radius must be greater than 0', 'invalid camera value'],
  ];
  for (const [args, line, tag] of cases) {
    const r = await pb(...args);
    assert.equal(r.status, 1, args.join(' '));
    assert.equal(r.stdout, '');
    assert.equal(r.stderr, `${line}\nError: ${tag}\n`, args.join(' '));
  }
  assert.equal(await takeCommand(), null);
});

test('walkthrough status prints what the page last reported, without a prefix', async () => {
  const fresh = await startTestServer(tempDir('brixel-page-cmd-'));
  const r = await brixel(['walkthrough', 'status', '--port', String(fresh.port)]);
  assert.equal(r.status, 0);
  assert.equal(r.stdout, '{"active":false}\n');
  await postJson(fresh.port, '/api/walkthrough-status',
    { title: 'U1 — the MCU', active: true, step: 2, total: 9, paused: false, currentStepId: 'chip-U1' });
  const after = await brixel(['walkthrough', 'status', '--port', String(fresh.port)]);
  assert.equal(after.stdout, '{"active":true,"currentStepId":"chip-U1","paused":false,"step":2,"title":"U1 — the MCU","total":9}\n');
  assert.equal(await (await getJson(fresh.port, '/api/camera-command')).json, null, 'status posts nothing');

  // A step title from the project with an 8-bit CSI: written as a \u escape,
  // still the same JSON; the server keeps what the page sent.
  const status = { title: 'U1\u009b2J\u0085 \u00a0end', active: true, step: 1, total: 2, paused: false, currentStepId: null };
  await postJson(fresh.port, '/api/walkthrough-status', status);
  const c1 = await brixel(['walkthrough', 'status', '--port', String(fresh.port)]);
  assert.equal(c1.stdout,
    '{"active":true,"currentStepId":null,"paused":false,"step":1,"title":"U1\\u009b2J\\u0085 \u00a0end","total":2}\n');
  assert.deepEqual(JSON.parse(c1.stdout), status);
  assert.equal((await getJson(fresh.port, '/api/walkthrough')).json.title, status.title);
  await fresh.stop();
});

test('with no server each command reports its operation and the hint', async () => {
  const port = await freePort();
  const cases = [
    [['view', 'top'], 'set-view', '/api/set-view', 'set-view failed'],
    [['camera', '--alpha', '0'], 'set-camera', '/api/set-camera', 'set-camera failed'],
    [['tour', 'start'], 'tour', '/api/tour', 'tour failed'],
    [['walkthrough', 'start'], 'walkthrough', '/api/walkthrough', 'walkthrough failed'],
    [['walkthrough', 'status'], 'walkthrough status', '/api/walkthrough', 'status failed'],
    [['toggle', 'axes'], 'toggle', '/api/toggle', 'toggle failed'],
  ];
  for (const [args, op, route, tag] of cases) {
    const r = await brixel([...args, '--port', String(port)]);
    assert.equal(r.status, 1, args.join(' '));
    assert.equal(r.stdout, '');
    const url = `http://127.0.0.1:${port}${route}`.replace(/[.?]/g, '\\$&');
    assert.match(r.stderr, new RegExp(`^ERROR: ${op} failed: ${url}: .+\nHint: is the preview server running\\? \`brixel status\`\nError: ${tag}\n$`), r.stderr);
  }
});

test('a reply of 404 is a failure naming the status; an empty 204 is success', async () => {
  const seen = [];
  const scripted = http.createServer((req, res) => {
    seen.push(`${req.method} ${req.url} ${req.headers['content-type']}`);
    res.writeHead(req.url === '/api/tour' ? 204 : 404);
    res.end();
  });
  await new Promise((r) => scripted.listen(0, '127.0.0.1', r));
  const port = scripted.address().port;
  writeToken(port);
  const ok = await brixel(['tour', 'stop', '--port', String(port)]);
  assert.equal(ok.stdout, 'OK: tour stop\n');
  const bad = await brixel(['view', 'top', '--port', String(port)]);
  assert.equal(bad.status, 1);
  assert.ok(bad.stderr.startsWith(`ERROR: set-view failed: http://127.0.0.1:${port}/api/set-view: status code 404\n`), bad.stderr);
  assert.deepEqual(seen, ['POST /api/tour application/json', 'POST /api/set-view application/json']);
  scripted.close();
});
