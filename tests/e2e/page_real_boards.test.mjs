// The component model on real boards: three boards of tscircuit's featured
// snippets that no one here wrote, built offline (their chips have no model
// of their own, their passives do; see each fixture's ORIGIN.md), three built
// from tscircuit's own board templates (an Arduino shield, a Raspberry Pi HAT
// with its 40-pin header on the bottom, a MicroMod card), a 100 x 15 mm strip
// of ours with two test points that tscircuit draws no body for, and a ring
// of ours, symmetric about both axes. In the real page, through the real
// clients: every part lands on its footprint at the model's true scale and
// straight (no model is mirrored), a template's headers or card edge get no
// body over the board, the board is one set of meshes for the mapping, the
// surfaces and the Nets x-ray, measure prints the circuit.json distance,
// every part is listed with its kind and inspect pins the card of the part
// it names.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { waitForPage } from '../helpers/browser.mjs';
import { openBoardSession, SMALL_VIEWPORT } from '../helpers/page_checks.mjs';
import { ROOT } from '../helpers/run.mjs';

const SLABS = ['Box0_primitive0', 'Box0_primitive1', 'Box0_primitive2'];

// Per board: its parts by kind (as list-chips groups them, names sorted),
// pairs to measure, and the board as the page finds it: its meshes, then the
// published frame [_mapSx, _mapSy, _boardBottomZ, _boardTopZ, _boardDiag]
// (for the featured boards, to the last bit what the page found before the
// board was picked by its outline). `bodiless`: parts that get no body, as
// tscircuit places none (do_not_place) or their footprint takes in other
// parts; `hide`: a part whose hiding ghosts its own meshes alone.
const BOARDS = {
  'wifi-test-board-1': {
    kinds: { board: ['Board'], capacitor: ['C6', 'C7'], chip: ['LED1', 'PWR1', 'U1', 'USB'], resistor: ['R1', 'R2', 'R6', 'R7', 'R8'] },
    pairs: [['R1', 'R2'], ['U1', 'USB'], ['C6', 'R8']],
    board: { meshes: SLABS, frame: [1, 1, -0.7000000000000111, 0.7000000000000111, 141.4213562373095] },
  },
  'usb-c-flashlight': {
    kinds: { board: ['Board'], chip: ['LED', 'SW1', 'USBC'], resistor: ['R1'] },
    pairs: [['R1', 'LED'], ['USBC', 'SW1']],
    board: { meshes: SLABS, frame: [1, 1, -0.7000000000000033, 0.7000000000000033, 32.31098884280703] },
  },
  'simple-button-counter': {
    kinds: { board: ['Board'], chip: ['LED1', 'LED2', 'LED3', 'LED4', 'SW1', 'U1', 'USBC'], resistor: ['R1', 'R2', 'R3', 'R4'] },
    pairs: [['R1', 'R4'], ['U1', 'LED1'], ['SW1', 'R3']],
    board: { meshes: SLABS, frame: [1, 1, -0.7000000000000044, 0.7000000000000044, 72.11102550927978] },
  },
  'led-strip': {
    kinds: { board: ['Board'], capacitor: ['C1'], connector: ['J1'], led: ['D1', 'D2', 'D3', 'D4'], resistor: ['R1', 'R2', 'R3', 'R4'],
      testpoint: ['TP1', 'TP2'] },
    pairs: [['J1', 'TP2'], ['R1', 'D4'], ['TP1', 'TP2']],
    board: { meshes: SLABS, frame: [1, 1, -0.7000000000000016, 0.7000000000000016, 101.11874208078342] },
  },
  'arduino-shield': {
    kinds: { board: ['Board'], capacitor: ['C1'], chip: ['U1'], led: ['D1'], resistor: ['R1'] },
    bodiless: ['SH1_chip'],
    pairs: [['R1', 'D1'], ['C1', 'U1']],
    board: { meshes: SLABS, frame: [1, 1, -0.7000000000000058, 0.7000000000000058, 88.9] },
  },
  'pi-hat': {
    kinds: { board: ['Board'], capacitor: ['C1'], chip: ['HAT1_chip'], connector: ['J1'], led: ['D1'], resistor: ['R1'] },
    pairs: [['R1', 'D1'], ['J1', 'C1']],
    board: { meshes: SLABS, frame: [1, 1, -0.7000000000000062, 0.7000000000000062, 85.79627031520658] },
  },
  'micromod-card': {
    kinds: { board: ['Board'], capacitor: ['C1'], led: ['D1'], resistor: ['R1'] },
    bodiless: ['MM1_chip'],
    pairs: [['R1', 'D1'], ['R1', 'C1']],
    board: { meshes: SLABS, frame: [1, 1, -0.7000000000000024, 0.7000000000000024, 31.112698372208094] },
  },
  'led-ring': {
    kinds: { board: ['Board'], connector: ['J1'], led: Array.from({ length: 12 }, (_, i) => `D${i + 1}`).sort(),
      resistor: Array.from({ length: 12 }, (_, i) => `R${i + 1}`).sort() },
    pairs: [['D1', 'D7'], ['R4', 'R10'], ['D2', 'R8']],
    hide: 'D1',
    board: { meshes: SLABS, frame: [1, 1, -0.7000000000000055, 0.7000000000000055, 70.71067811865476] },
  },
};

const PASSIVE_TYPES = { simple_resistor: 'RESISTOR', simple_capacitor: 'CAPACITOR', simple_inductor: 'INDUCTOR' };

// The board's parts as circuit.json places them: name, ftype and centre.
function partsOf(fixture) {
  const doc = JSON.parse(fs.readFileSync(path.join(fixture, 'dist', 'lib', 'index', 'circuit.json'), 'utf8'));
  const sources = new Map(doc.filter((e) => e.type === 'source_component').map((e) => [e.source_component_id, e]));
  return doc.filter((e) => e.type === 'pcb_component').map((e) => {
    const src = sources.get(e.source_component_id);
    return { name: src.name, ftype: src.ftype, x: e.center.x, y: e.center.y };
  });
}

function listedKinds(stdout) {
  return Object.fromEntries(stdout.trim().split('\n').map((line) => {
    const [kind, names] = line.split(': ');
    return [kind, names.split(', ').sort()];
  }));
}

for (const [board, want] of Object.entries(BOARDS)) {
  describe(board, () => {
    const fixture = path.join(ROOT, 'tests', 'fixtures', board);
    const parts = partsOf(fixture);
    const byName = new Map(parts.map((p) => [p.name, p]));
    const bodiless = want.bodiless || [];
    let server;
    let page;
    let close;
    before(async () => {
      ({ server, page, close } = await openBoardSession({ fixture, viewport: SMALL_VIEWPORT }));
      await waitForPage(page, () => Array.isArray(pcbFeatures) && pcbFeatures.length > 0, { timeoutMs: 60000 });
      // test-point pads arrive after the list is reported
      await waitForPage(page, () => [...componentMap.values()].every((e) => e.meshes.length > 0), { timeoutMs: 30000 });
    });
    after(() => close && close());

    // Page-side commands wait on the page, which SwiftShader keeps busy.
    const brixel = (...args) => server.brixel([...args, '--timeout-secs', '30']);

    test('every part lands on its footprint at the true scale', async () => {
      const got = await page.evaluate(() => ({
        sx: window._mapSx,
        sy: window._mapSy,
        centres: Object.fromEntries([...componentMap].map(([name, e]) => {
          const lo = [Infinity, Infinity];
          const hi = [-Infinity, -Infinity];
          for (const m of e.meshes) {
            m.computeWorldMatrix(true);
            const bb = m.getBoundingInfo().boundingBox;
            lo[0] = Math.min(lo[0], bb.minimumWorld.x);
            lo[1] = Math.min(lo[1], bb.minimumWorld.y);
            hi[0] = Math.max(hi[0], bb.maximumWorld.x);
            hi[1] = Math.max(hi[1], bb.maximumWorld.y);
          }
          return [name, e.meshes.length ? [(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2] : null];
        })),
      }));
      // The GLB is in millimetres, and drawn straight.
      assert.deepEqual([got.sx, got.sy], [1, 1], `mapping ${got.sx}, ${got.sy}`);
      for (const p of parts) {
        if (bodiless.includes(p.name)) continue;
        const centre = got.centres[p.name];
        assert.ok(centre, `${p.name} has no meshes in componentMap`);
        const off = Math.hypot(centre[0] - p.x * got.sx, centre[1] - p.y * got.sy);
        assert.ok(off <= 1.5, `${p.name} is drawn ${off.toFixed(2)} mm from its footprint centre`);
      }
      assert.ok(page.consoleLines.some((l) => l.includes(`[3d] mapping: sx=${got.sx} sy=${got.sy} scale=1.000 `)),
        page.consoleLines.filter((l) => l.includes('[3d]')).join('\n'));
    });

    test('a part tscircuit places no body for, or that spans others, gets none', { skip: !bodiless.length }, async () => {
      const got = await page.evaluate((names) => names.map((n) => [componentMap.has(n),
        viewer.getScene().meshes.filter((m) => m.name.startsWith('synth-' + n)).length]), bodiless);
      assert.deepEqual(got, bodiless.map(() => [false, 0]));
      for (const name of bodiless) {
        assert.ok(page.consoleLines.some((l) => l.includes(`[3d] no placeholder for "${name}" (`)), name);
      }
    });

    test('hiding a part ghosts its own meshes alone', { skip: !want.hide }, async () => {
      const p = byName.get(want.hide);
      const r = await server.brixel(['toggle-component', want.hide, '--hide']);
      assert.equal(r.status, 0, r.stderr);
      const ghosted = () => page.evaluate(() => viewer.getScene().meshes.filter((m) => m.isEnabled()
        && ((m.material && m.material.alpha === 0.2) || m.visibility === 0.2)).map((m) => {
        m.computeWorldMatrix(true);
        const c = m.getBoundingInfo().boundingBox.centerWorld;
        return [m.name, c.x, c.y];
      }));
      await waitForPage(page, (n) => !componentIsVisible(n), { timeoutMs: 20000, arg: want.hide });
      const hidden = await ghosted();
      assert.ok(hidden.length > 0, 'nothing ghosted');
      for (const [name, x, y] of hidden) {
        assert.ok(Math.hypot(x - p.x, y - p.y) <= 1.5, `${name} ghosted at (${x.toFixed(2)}, ${y.toFixed(2)}), not at ${want.hide}`);
      }
      const shown = await server.brixel(['toggle-component', want.hide, '--show']);
      assert.equal(shown.status, 0, shown.stderr);
      await waitForPage(page, (n) => componentIsVisible(n), { timeoutMs: 20000, arg: want.hide });
    });

    test('the board is one set of meshes for the mapping, the surfaces and the Nets x-ray', async () => {
      const frame = () => page.evaluate(() => [window._mapSx, window._mapSy, window._boardBottomZ, window._boardTopZ, window._boardDiag]);
      const got = await page.evaluate((n) => componentMap.get('Board').meshes.slice(0, n).map((m) => m.name), want.board.meshes.length);
      assert.deepEqual(got, want.board.meshes);
      assert.deepEqual(await frame(), want.board.frame);
      const on = await brixel('net', '--on');
      assert.equal(on.status, 0, on.stderr);
      const xray = await page.evaluate(() => {
        const see = viewer.getScene().meshes.filter((m) => m.material && m.material.alpha === 0.3 && !m._netId);
        const zs = see.map((m) => {
          m.computeWorldMatrix(true);
          const bb = m.getBoundingInfo().boundingBox;
          return [bb.minimumWorld.z, bb.maximumWorld.z];
        });
        return { names: see.map((m) => m.name), bottom: Math.min(...zs.map((z) => z[0])), top: Math.max(...zs.map((z) => z[1])) };
      });
      const off = await brixel('net', '--off');
      assert.equal(off.status, 0, off.stderr);
      assert.deepEqual(xray.names, want.board.meshes);
      // the board's meshes stay where they were while the parts lift above the copper
      assert.deepEqual([xray.bottom, xray.top], want.board.frame.slice(2, 4));
    });

    test('measure prints the distance that circuit.json gives', async () => {
      for (const [a, b] of want.pairs) {
        const r = await brixel('measure', a, b);
        assert.equal(r.status, 0, r.stderr);
        const m = /^OK: measured (\S+) → (\S+) = (\d+\.\d{3}) mm\n$/.exec(r.stdout);
        assert.ok(m, r.stdout);
        const truth = Math.hypot(byName.get(a).x - byName.get(b).x, byName.get(a).y - byName.get(b).y);
        const printed = Number(m[3]);
        assert.ok(Math.abs(printed - truth) <= 0.005 * truth, `${a} → ${b}: ${printed} mm against ${truth.toFixed(3)} mm`);
      }
    });

    test('every part is listed with its kind, and the kinds find them', async () => {
      const chips = await server.brixel(['list-chips']);
      assert.equal(chips.status, 0, chips.stderr);
      assert.deepEqual(listedKinds(chips.stdout), want.kinds);
      const census = await brixel('highlight', '--list-kinds');
      const kinds = Object.keys(want.kinds).sort();
      assert.equal(census.stdout, `OK: kinds present on this board (${kinds.length}):\n`
        + kinds.map((k) => `  ${k.padEnd(12)} ${want.kinds[k].length}\n`).join(''), census.stderr);
      for (const kind of ['resistor', 'capacitor', 'testpoint']) {
        const count = (want.kinds[kind] || []).length;
        if (!count) continue;
        const hid = await brixel('toggle-group', '--kind', kind, '--hide');
        assert.equal(hid.stdout, `OK: hid ${count} ${kind}(s)\n`, hid.stderr);
        const shown = await brixel('toggle-group', '--kind', kind, '--show');
        assert.equal(shown.stdout, `OK: showed ${count} ${kind}(s)\n`, shown.stderr);
      }
    });

    test('inspect pins the card of the part it names', async () => {
      // Every passive, and one chip without a model of its own.
      const names = parts.filter((p) => PASSIVE_TYPES[p.ftype]).map((p) => p.name);
      const chip = parts.find((p) => p.ftype === 'simple_chip' && !bodiless.includes(p.name));
      if (chip) names.push(chip.name);
      for (const name of names) {
        const r = await brixel('inspect', name);
        // The command names the feature's kind, a component for any part.
        assert.equal(r.stdout, `OK: inspecting CHIP — ${name}\n`, r.stderr);
        const card = await page.evaluate(() => {
          const el = document.getElementById('inspect-card');
          return { pinned: el.classList.contains('pinned'), badge: el.querySelector('.ic-kind').textContent,
            title: el.querySelector('.ic-title').textContent };
        });
        assert.deepEqual(card, { pinned: true, badge: PASSIVE_TYPES[byName.get(name).ftype] || 'CHIP', title: name });
      }
      await brixel('inspect', '--clear');
    });

    test('fit-to-component points the camera at a test point', { skip: !want.kinds.testpoint }, async () => {
      for (const name of want.kinds.testpoint || []) {
        const p = byName.get(name);
        const r = await server.brixel(['fit-to-component', name]);
        assert.equal(r.stdout, `OK: camera fit on ${name}\n`, r.stderr);
        // the camera's target comes to the test point's pad
        await waitForPage(page, ([x, y]) => {
          const t = viewer.getCamera().target;
          return Math.hypot(t.x - x * window._mapSx, t.y - y * window._mapSy) < 0.5;
        }, { timeoutMs: 20000, arg: [p.x, p.y] });
      }
    });
  });
}
