import assert from 'node:assert/strict';
import test from 'node:test';
import { _mapMeshes } from '../../../../src/assets/page/components/mesh-matching.js';

// A candidate's world box as the enumeration notes it; the mesh is its name.
function box(name, cx, cy, w, h, depth = 1) {
  return { mesh: name, cx, cy, w, h, depth, minZ: 0, maxZ: depth };
}

function record(name, x, y, w, h, kind = 'misc') {
  return { name, kind, x, y, w, h, rotation: 0 };
}

// Groups as [name, meshes] pairs, in map order.
function mapped(records, boxes, size) {
  const m = _mapMeshes(records, boxes, size);
  return { scale: m.scale, signs: [m.signX, m.signY], groups: [...m.groups] };
}

test('parts map at the true scale when the part farthest out has no mesh of its own', () => {
  // A chip that no mesh draws lies farthest out; a ratio of the farthest
  // mesh to the farthest part would shrink the board to 0.2 and lose R1.
  const records = [record('U1', 15, 10, 5, 4, 'chip'), record('R1', 2, 3, 1.6, 0.8, 'resistor'), record('C1', -3, 1, 1.6, 0.8, 'capacitor')];
  const boxes = [box('Box0', 0, 0, 40, 30, 1.4), box('R1_body', 2, 3, 1.6, 0.8), box('C1_body', -3, 1, 1.6, 0.8)];
  assert.deepEqual(mapped(records, boxes, { width: 40, height: 30 }), {
    scale: 1, signs: [1, 1], groups: [['R1', ['R1_body']], ['C1', ['C1_body']], ['Board', ['Box0']]],
  });
});

test('a USB-C body 2.5 mm off its footprint, farthest out, is claimed at the true scale', () => {
  // Scaled by the farthest mesh (14.5 against 12) the resistors land 2 mm off.
  const records = [record('J1', 0, -12, 9, 7, 'connector'), record('R1', 10, 10, 1.6, 0.8, 'resistor'), record('R2', -10, 10, 1.6, 0.8, 'resistor')];
  const boxes = [box('Box0', 0, 0, 30, 30, 1.4), box('J1_body', 0, -14.5, 9, 7, 3), box('R1_body', 10, 10, 1.6, 0.8), box('R2_body', -10, 10, 1.6, 0.8)];
  assert.deepEqual(mapped(records, boxes, { width: 30, height: 30 }), {
    scale: 1, signs: [1, 1], groups: [['R1', ['R1_body']], ['R2', ['R2_body']], ['J1', ['J1_body']], ['Board', ['Box0']]],
  });
});

test('the orientation and the reach follow the scale of the model', () => {
  // The same board in a model twice as large and mirrored in X.
  const records = [record('R1', 5, 3, 1.6, 0.8, 'resistor'), record('R2', -4, -6, 1.6, 0.8, 'resistor'), record('U1', 12, 9, 5, 4, 'chip')];
  const boxes = [box('Box0', 0, 0, 60, 40, 2.8), box('a', -10, 6, 3.2, 1.6), box('b', 8, -12, 3.2, 1.6), box('stray', 40, 40, 1, 1)];
  assert.deepEqual(mapped(records, boxes, { width: 30, height: 20 }), {
    scale: 2, signs: [-1, 1], groups: [['R1', ['a']], ['R2', ['b']], ['Board', ['Box0', 'stray']]],
  });
});

test('parts packed closer than the reach keep their own meshes', () => {
  // As on the wifi test board: R7 turned upright 1 mm right of and 1.5 mm
  // above R6, at the edge of R6's reach; R6 claims first (file order).
  const records = [record('R6', 9, -12.5, 1.56, 0.64, 'resistor'), record('R7', 8, -11, 0.64, 1.56, 'resistor'),
    record('R8', 9, -15, 1.56, 0.64, 'resistor')];
  const boxes = [box('Box0', 0, 0, 100, 100, 1.4), box('R6_body', 9, -12.5, 1, 0.5), box('R7_body', 8, -11, 0.5, 1),
    box('R7_ends', 8, -11, 0.5, 0.6), box('R8_body', 9, -15, 1, 0.5)];
  assert.deepEqual(mapped(records, boxes, { width: 100, height: 100 }).groups, [
    ['R6', ['R6_body']], ['R7', ['R7_body', 'R7_ends']], ['R8', ['R8_body']], ['Board', ['Box0']]]);
});

test('a strip longer than 5:1 maps its parts at the true scale, in millimetres or in metres', () => {
  // The strip fixture's header, end resistor and LED: the header's body
  // once passed for the board and shrank the board to a tenth.
  const records = [record('J1', -45, 0, 1.5, 4.04, 'connector'), record('R4', 35, -4, 2.45, 0.95, 'resistor'),
    record('D4', 35, 4, 2.45, 0.95, 'led')];
  for (const k of [1, 0.001]) {
    const boxes = [box('Box0_primitive0', 0, 0, 100 * k, 15 * k, 0), box('Box0_primitive2', 0, 0, 100 * k, 15 * k, 1.4 * k),
      box('J1_body', -45 * k, 0, 2.54 * k, 5.08 * k, 2 * k), box('R4_body', 35 * k, -4 * k, 1.6 * k, 0.85 * k, 0.6 * k),
      box('D4_body', 35 * k, 4 * k, 1.6 * k, 0.85 * k, 0.6 * k)];
    const m = _mapMeshes(records, boxes, { width: 100, height: 15 });
    assert.equal(m.board.substrate.mesh, 'Box0_primitive0', `k=${k}`);
    assert.deepEqual(m.board.slabs.map((b) => b.mesh), ['Box0_primitive0', 'Box0_primitive2'], `k=${k}`);
    assert.deepEqual({ scale: m.scale, signs: [m.signX, m.signY], groups: [...m.groups] }, {
      scale: k, signs: [1, 1], groups: [['R4', ['R4_body']], ['D4', ['D4_body']], ['J1', ['J1_body']], ['Board', ['Box0_primitive0', 'Box0_primitive2']]],
    }, `k=${k}`);
  }
});

test('a test point that no mesh draws keeps its place in the claim order, with no meshes', () => {
  // TP1 has no mesh; TP2 has tscircuit's ghost box. By footprint area: TP2, R1, TP1, C1.
  const records = [record('C1', -10, -5, 3.2, 1.6, 'capacitor'), record('R1', -5, 2, 1.6, 0.8, 'resistor'),
    record('TP1', 10, 3, 1.5, 1.5, 'testpoint'), record('TP2', 10, -3, 1, 1, 'testpoint')];
  const boxes = [box('Box0', 0, 0, 30, 20, 1.4), box('C1_body', -10, -5, 3.2, 1.6), box('R1_body', -5, 2, 1.6, 0.8),
    box('TP2_ghost', 10, -3, 1, 1)];
  assert.deepEqual(mapped(records, boxes, { width: 30, height: 20 }), { scale: 1, signs: [1, 1], groups: [
    ['TP2', ['TP2_ghost']], ['R1', ['R1_body']], ['TP1', []], ['C1', ['C1_body']], ['Board', ['Box0']]] });
});

// Symmetric layouts and one that is not, each in a straight model and in one
// mirrored in X, with the parts' names on their meshes (as tscircuit names
// them) or without. A layout symmetric about an axis fits its mirror as well
// as itself: only names can tell a mirrored model of it, and without them it
// stays straight, as tscircuit draws every model. The first records' bodies
// stand 0.4 mm off their pads, the others' 0.1 mm: the mirrored reading of
// the first eight alone fits better.
function ring(n, radius) {
  return Array.from({ length: n }, (_, i) => {
    const a = (2 * Math.PI * i) / n;
    return [`D${i + 1}`, +(radius * Math.cos(a)).toFixed(3), +(radius * Math.sin(a)).toFixed(3)];
  });
}
const LAYOUTS = {
  'a ring of twelve': { parts: ring(12, 20), symmetric: true },
  'a 2 x 2 grid': { parts: [['D1', -5, 5], ['D2', 5, 5], ['D3', -5, -5], ['D4', 5, -5]], symmetric: true },
  'a row symmetric about the origin': { parts: [-15, -9, -3, 3, 9, 15].map((x, i) => [`D${i + 1}`, x, 0]), symmetric: true },
  'an asymmetric layout': { parts: [['D1', 12, 7], ['D2', -3, 9], ['D3', 4, -11], ['D4', -14, -2], ['D5', 8, 1]], symmetric: false },
};

test('a symmetric layout is never drawn mirrored; names or a clear fit tell a mirrored model', () => {
  for (const [layout, { parts, symmetric }] of Object.entries(LAYOUTS)) {
    for (const mirrored of [false, true]) {
      for (const named of [true, false]) {
        const records = parts.map(([name, x, y]) => record(name, x, y, 1.6, 0.8, 'led'));
        const boxes = [box('Box0', 0, 0, 50, 50, 1.4)];
        parts.forEach(([name, x, y], i) => {
          const off = i < 8 ? 0.4 : 0.1;
          const b = box(`${name}_primitive0`, (mirrored ? -x : x) + off, y, 1.6, 0.85);
          if (named) b.names = [name];
          boxes.push(b);
        });
        const m = mapped(records, boxes, { width: 50, height: 50 });
        const want = mirrored && (named || !symmetric) ? [-1, 1] : [1, 1];
        const label = `${layout}, ${mirrored ? 'mirrored' : 'straight'} model, ${named ? 'named' : 'unnamed'} meshes`;
        assert.deepEqual(m.signs, want, label);
        // every part then claims its own body, not its mirror twin's
        if (named || !mirrored || !symmetric) {
          assert.deepEqual(m.groups.slice(0, -1).sort(), parts.map(([name]) => [name, [`${name}_primitive0`]]).sort(), label);
        }
      }
    }
  }
});

test('a name on the meshes outweighs a closer fit of the mirror', () => {
  // R1's body sits on R2's mirror place and the other way round: by place
  // alone the mirror fits every part, by name the straight reading does.
  const records = [record('R1', 10, 4, 1.6, 0.8, 'resistor'), record('R2', -10.5, 4, 1.6, 0.8, 'resistor')];
  const boxes = [box('Box0', 0, 0, 30, 20, 1.4), { ...box('R1_primitive0', 10.4, 4, 1.6, 0.8), names: ['R1'] },
    { ...box('R2_primitive0', -10.1, 4, 1.6, 0.8), names: ['R2'] }];
  assert.deepEqual(mapped(records, boxes, { width: 30, height: 20 }).signs, [1, 1]);
});

test('a header claims its body whatever its length', () => {
  // Footprints as tscircuit gives them (the pads' extent) against the
  // plastic bodies of the model: 1 x 8, 1 x 10 and a HAT's 2 x 20 (on the
  // bottom), a USB-C receptacle whose body stands 2.5 mm off its pads.
  const records = [record('J1', 0, -18, 24.36, 1.5, 'connector'), record('J2', 0, 23.23, 49.78, 4.06, 'connector'),
    record('J3', -20, 0, 1.5, 19.3, 'connector'), record('J4', 20, -5, 8.9, 1.2, 'connector'), record('R1', 5, 5, 1.6, 0.8, 'resistor')];
  const boxes = [box('Box0', 0, 0, 65, 56, 1.4), box('J1_body', 0, -18, 25.4, 2.54, 2), box('J1_pins', 0, -18, 23.5, 0.64, 10.5),
    box('J2_body', 0, 23.23, 50.8, 5.08, 2), box('J3_body', -20, 0, 2.54, 20.32, 2), box('J4_body', 20, -7.5, 8.94, 7.35, 3.2),
    box('R1_body', 5, 5, 1.6, 0.8)];
  assert.deepEqual(mapped(records, boxes, { width: 65, height: 56 }).groups, [
    ['R1', ['R1_body']], ['J4', ['J4_body']], ['J3', ['J3_body']], ['J1', ['J1_body', 'J1_pins']], ['J2', ['J2_body']],
    ['Board', ['Box0']]]);
});
