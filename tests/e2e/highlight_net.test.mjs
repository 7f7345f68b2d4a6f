// highlight and net through the evaluation queue, their snippets run in a
// stand-in of the page's global scope (componentMap and _traceMeshes are
// Maps, _traceNets an array, the Nets panel two elements) with the page's
// own window functions that they call.
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, test } from 'node:test';
import { kindCensus } from '../../src/assets/page/components/highlight.js';
import { _nets } from '../../src/assets/page/nets/mode.js';
import { hideNets, listNets, selectNetNamed, showNets } from '../../src/assets/page/nets/panel.js';
import { brixel, freePort, stopAll, tempDir } from '../helpers/run.mjs';
import { brixelWithPage, documentWith, pageWorld, reset } from '../helpers/page_world.mjs';
import { getJson, startTestServer } from '../helpers/test_server.mjs';

after(stopAll);
afterEach(reset);

let server;
before(async () => {
  server = await startTestServer(tempDir('brixel-highlight-'));
});

const withPage = (world, ...args) => brixelWithPage(server, world, args);

describe('highlight', () => {
  const componentMap = () => new Map([
    ['R1', { name: 'R1', kind: 'resistor' }], ['U1', { name: 'U1', kind: 'chip' }],
    ['R2', { name: 'R2', kind: 'resistor' }], ['machine_pin_kind', { name: 'MP1', kind: 'machine_pin' }],
  ]);

  test('--list-kinds counts the entries of componentMap per kind, in byte order', async () => {
    const r = await withPage({ componentMap: componentMap(), kindCensus }, 'highlight', '--list-kinds');
    assert.equal(r.status, 0, r.stderr);
    assert.equal(r.stdout, 'OK: kinds present on this board (3):\n  chip         1\n  machine_pin  1\n  resistor     2\n');
    const failures = [
      [{ componentMap: null, kindCensus }, 'componentMap not ready'],
      [{ componentMap: componentMap() }, 'kindCensus helper not in shell — update brixel'],
    ];
    for (const [world, message] of failures) {
      const failed = await withPage(world, 'highlight', '--list-kinds');
      assert.equal(failed.status, 1);
      assert.equal(failed.stderr, `ERROR: highlight failed: ${message}\nError: ${message}\n`);
    }
  });

  test('--kind uses the fitting helper unless --no-fit', async () => {
    const calls = [];
    const answer = (fn) => (kind) => { calls.push([fn, kind]); return { ok: true, kind, count: 2, names: ['D1', 7, 'D2'] }; };
    const world = { highlightGroup: answer('plain'), highlightGroupWithFit: answer('fit') };
    const fit = await withPage(world, 'highlight', '--kind', 'led');
    assert.equal(fit.stdout, 'OK: highlighting 2 led(s) + fit camera: D1, D2\n');
    const noFit = await withPage(world, 'highlight', '--kind', 'led', '--no-fit');
    assert.equal(noFit.stdout, 'OK: highlighting 2 led(s): D1, D2\n');
    assert.deepEqual(calls, [['fit', 'led'], ['plain', 'led']]);
  });

  test('an empty kind, an old page, --off and no action', async () => {
    const empty = await withPage({ highlightGroupWithFit: (kind) => ({ ok: true, kind, count: 0, names: [] }) }, 'highlight', '--kind', 'foo');
    assert.equal(empty.status, 1);
    assert.equal(empty.stderr, "ERROR: no components of kind 'foo' on this board\n" +
      'Hint: run `brixel highlight --list-kinds` to see valid kinds\nError: empty kind\n');
    const old = await withPage({}, 'highlight', '--kind', 'led', '--no-fit');
    assert.equal(old.stderr, 'ERROR: highlight failed: highlightGroup helper not in shell — update brixel\n' +
      'Error: highlightGroup helper not in shell — update brixel\n');
    let cleared = 0;
    const off = await withPage({ clearHighlight: () => { cleared++; return { ok: true }; } }, 'highlight', '--off');
    assert.equal(off.stdout, 'OK: highlight cleared\n');
    assert.equal(cleared, 1);
    const none = await withPage({}, 'highlight');
    assert.equal(none.status, 1);
    assert.equal(none.stderr, 'ERROR: pass --kind <name>, --off, or --list-kinds\nError: missing action\n');
    assert.deepEqual(none.jobs, []);
  });
});

describe('net', () => {
  const NETS = [
    { id: 'net_vcc', name: 'VCC', group: 'power', portRefs: ['U1.VCC', 'C1.pin1'], pcbTraceIds: ['t1', 't2', 't3'] },
    { id: 'net_gnd', name: 'GND', group: 'ground', portRefs: ['U1.GND', 'C1.pin2'], pcbTraceIds: ['t4'] },
    { id: 'st_9', name: 'C2.pin2 ↔ R1.pin1', group: 'signal', portRefs: [], pcbTraceIds: [] },
  ];

  // The Nets panel: clicking tb-trace shows it and builds the nets a little later.
  const NET_FUNCTIONS = { listNets, showNets, hideNets, selectNetNamed };
  function netsWorld({ panelShown = false, netsAfterMs = 0 } = {}) {
    const world = { clicks: 0 };
    const overlay = { style: { display: panelShown ? '' : 'none' } };
    const button = {
      click() {
        world.clicks++;
        const opening = overlay.style.display === 'none';
        overlay.style.display = opening ? '' : 'none';
        if (opening) setTimeout(() => { globalThis._traceNets = NETS; }, netsAfterMs);
        else globalThis._traceNets = [];
      },
    };
    pageWorld({
      document: documentWith({ 'tb-trace': button, 'trace-overlay': overlay }),
      _traceNets: panelShown ? NETS : [],
      _traceMeshes: new Map([['net_gnd', [{ _traceKind: 'wire' }, { _traceKind: 'via' }, { _traceKind: 'pad' }, { _traceKind: 'via' }]]]),
      selectNet: (id) => { world.cleared.push(id); },
      ...NET_FUNCTIONS,
    });
    world.cleared = [];
    _nets.selected = null;
    world.overlay = overlay;
    return world;
  }

  // The stand-in scope is set up by netsWorld() (or by hand) before the run.
  const run = (...args) => brixelWithPage(server, null, args);

  test('--list opens the panel, waits for the nets and prints one line each', async () => {
    const world = netsWorld({ netsAfterMs: 700 });
    const r = await run('net', '--list');
    assert.equal(r.status, 0, r.stderr);
    assert.equal(r.stdout, 'OK: nets on this board: 3\n' +
      '  VCC                          group=power   traces=3 ports=U1.VCC • C1.pin1\n' +
      '  GND                          group=ground  traces=1 ports=U1.GND • C1.pin2\n' +
      '  C2.pin2 ↔ R1.pin1            group=signal  traces=0 ports=\n');
    assert.equal(world.clicks, 1);
  });

  test('selects by name, by name in capitals, and by id', async () => {
    for (const wanted of ['GND', 'gnd', 'net_gnd']) {
      const world = netsWorld({ panelShown: true });
      const r = await run('net', wanted);
      assert.equal(r.status, 0, r.stderr);
      assert.equal(r.stdout, "OK: selected 'GND' (group=ground, wires=2, vias=2, ports=U1.GND • C1.pin2)\n");
      assert.equal(_nets.selected, 'net_gnd');
      assert.equal(world.clicks, 0, 'an open panel is left open');
    }
    const noMeshes = netsWorld({ panelShown: true });
    const vcc = await run('net', 'VCC');
    assert.equal(vcc.stdout, "OK: selected 'VCC' (group=power, wires=0, vias=0, ports=U1.VCC • C1.pin1)\n");
  });

  test('an unknown name lists the available nets', async () => {
    netsWorld({ panelShown: true });
    const r = await run('net', 'SDA');
    assert.equal(r.status, 1);
    assert.equal(r.stderr, 'ERROR: net failed: no net named "SDA"\nHint: available nets: VCC, GND, C2.pin2 ↔ R1.pin1\nError: no net named "SDA"\n');
  });

  test('--on, --off and --clear', async () => {
    const world = netsWorld();
    const on = await run('net', '--on');
    assert.equal(on.stdout, 'OK: nets panel open (3 nets rendered)\n');
    const off = await run('net', '--off');
    assert.equal(off.stdout, 'OK: nets panel closed; trace meshes disposed\n');
    assert.equal(world.overlay.style.display, 'none');
    const offAgain = await run('net', '--off');
    assert.equal(offAgain.status, 0);
    assert.equal(world.clicks, 2, 'a closed panel is not clicked again');
    const clear = await run('net', '--clear');
    assert.equal(clear.stdout, 'OK: net selection cleared\n');
    assert.deepEqual(world.cleared, [null]);
  });

  test('a page without the panel, without selectNet or without the net functions', async () => {
    const cases = [
      [['--list'], 'trace panel UI not present in shell', 'listNets'],
      [['--on'], 'trace panel UI missing', 'showNets'],
      [['--off'], 'trace panel UI missing', 'hideNets'],
      [['GND'], 'trace panel UI missing', 'selectNetNamed'],
    ];
    const failures = cases.flatMap(([args, message, fn]) => [
      [args, { document: documentWith({}), ...NET_FUNCTIONS }, message],
      [args, { document: documentWith({}) }, `${fn} helper not in shell — update brixel`],
    ]);
    failures.push([['--clear'], { document: documentWith({}) }, 'selectNet not available — open Nets panel first']);
    for (const [args, world, message] of failures) {
      pageWorld(world);
      const r = await run('net', ...args);
      assert.equal(r.status, 1, args.join(' '));
      assert.equal(r.stderr, `ERROR: net failed: ${message}\nError: ${message}\n`, args.join(' '));
    }
  });

  test('no action sends nothing; no page times out after the net wait', async () => {
    const none = await brixel(['net', '--port', String(server.port)]);
    assert.equal(none.status, 1);
    assert.equal(none.stderr, 'ERROR: pass a net name, or one of --list / --on / --off / --clear\n' +
      'Hint: `brixel net --list` to enumerate nets\nError: missing action\n');
    assert.equal((await getJson(server.port, '/eval/pending')).status, 204);
    const quiet = await brixel(['net', '--on', '--timeout-secs', '1', '--port', String(server.port)]);
    assert.match(quiet.stderr, /^ERROR: timeout waiting for net result eval_\S+\nHint: is the webview open and on the 3D tab\?\nError: timeout\n$/);
  });

  test('no server: the unreachable report', async () => {
    const port = await freePort();
    const r = await brixel(['net', '--list', '--port', String(port)]);
    assert.equal(r.status, 1);
    assert.match(r.stderr, /^ERROR: could not reach brixel: .+\nHint: start it first with `brixel start <project-dir>`\nError: unreachable\n$/);
  });
});
