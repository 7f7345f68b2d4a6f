import assert from 'node:assert/strict';
import test from 'node:test';
import { boardLike, findBoard } from '../../../../src/assets/page/core/board-meshes.js';

// A world box as the enumeration notes it, resting on z0; the mesh is its name.
function box(name, cx, cy, w, h, depth, z0 = 0) {
  return { mesh: name, cx, cy, w, h, depth, minZ: z0, maxZ: z0 + depth };
}

// tscircuit's board at world units per millimetre k: a flat top, a flat
// bottom and the edge band of one outline, then a header body, a resistor and
// an LED, placed as on the strip fixture.
function board(width, height, k = 1, { turned = false } = {}) {
  const [w, h] = turned ? [height * k, width * k] : [width * k, height * k];
  const t = 0.7 * k;
  return [
    box('top', 0, 0, w, h, 0, t), box('bottom', 0, 0, w, h, 0, -t), box('edge', 0, 0, w, h, 2 * t, -t),
    box('header', -0.45 * w, 0, 2.54 * k, 5.08 * k, 2 * k, t), box('resistor', 0.2 * w, -0.25 * h, 1.6 * k, 0.85 * k, 0.6 * k, t),
    box('led', 0.2 * w, 0.25 * h, 1.6 * k, 0.85 * k, 0.6 * k, t),
  ];
}

const picked = (boxes, size) => {
  const found = findBoard(boxes, size);
  return { substrate: found.substrate && found.substrate.mesh, scale: found.scale, rotated: found.rotated };
};

test('the substrate is the mesh with pcb_board\'s outline, whatever its shape, turn and unit', () => {
  // [board, boxes, pcb_board size, substrate, scale, turned]
  const cases = [
    ['1:1', board(30, 30), { width: 30, height: 30 }, 'top', 1, false],
    ['5:1', board(50, 10), { width: 50, height: 10 }, 'top', 1, false],
    ['6.7:1 (the strip)', board(100, 15), { width: 100, height: 15 }, 'top', 1, false],
    ['15:1', board(150, 10), { width: 150, height: 10 }, 'top', 1, false],
    ['1:15, upright', board(10, 150), { width: 10, height: 150 }, 'top', 1, false],
    ['turned 90 degrees', board(100, 15, 1, { turned: true }), { width: 100, height: 15 }, 'top', 1, true],
    ['a model in metres', board(100, 15, 0.001), { width: 100, height: 15 }, 'top', 0.001, false],
    ['a model in inches', board(100, 15, 1 / 25.4), { width: 100, height: 15 }, 'top', 1 / 25.4, false],
    ['a model twice as large', board(60, 40, 2), { width: 60, height: 40 }, 'top', 2, false],
    ['no mesh has the outline', board(100, 15), { width: 80, height: 15 }, null, 1, false],
  ];
  for (const [what, boxes, size, substrate, scale, rotated] of cases) {
    const got = picked(boxes, size);
    assert.equal(got.substrate, substrate, what);
    assert.ok(Math.abs(got.scale - scale) <= 1e-12 * scale, `${what}: scale ${got.scale}`);
    assert.equal(got.rotated, rotated, what);
  }
});

test('without pcb_board the board-like rule picks, as it always did', () => {
  const cases = [
    ['no pcb_board, 3:2', board(60, 40), null, 'top'],
    ['a pcb_board without a size', board(60, 40), { width: NaN, height: 40 }, 'top'],
    ['a size of 0', board(60, 40), { width: 0, height: 0 }, 'top'],
    // past 5:1 the rule takes the header's body for the board
    ['no pcb_board, 6.7:1', board(100, 15), null, 'header'],
  ];
  for (const [what, boxes, size, substrate] of cases) assert.deepEqual(picked(boxes, size), { substrate, scale: 1, rotated: false }, what);
  // Wherever that rule finds the substrate, the outline finds the same one at the same scale.
  for (const [width, height] of [[30, 30], [50, 10], [12, 30], [100, 100], [16, 16]]) {
    const boxes = board(width, height);
    assert.deepEqual(picked(boxes, { width, height }), picked(boxes, null), `${width} x ${height}`);
    assert.ok(boardLike(findBoard(boxes, null).substrate));
  }
});

test('only a thin mesh, the largest, of the outline is the board', () => {
  const strip = { width: 100, height: 15 };
  // An enclosure of the board's proportions, larger and 20 mm tall at its factor.
  const enclosure = [box('case', 0, 0, 110, 16.5, 22, -2), ...board(100, 15)];
  assert.equal(picked(enclosure, strip).substrate, 'top');
  // A label of the board's proportions, flat but smaller, goes to a part.
  const label = [box('label', 10, 0, 20, 3, 0.1, 0.7), ...board(100, 15)];
  assert.equal(picked(label, strip).substrate, 'top');
  // Proportions 2 % apart are one factor; 3 % are not.
  assert.equal(picked([box('b', 0, 0, 100, 15.3, 1.4)], strip).substrate, 'b');
  assert.equal(picked([box('b', 0, 0, 100, 15.5, 1.4)], strip).substrate, null);
  // Tie in area: the first in scene order.
  assert.equal(picked([box('b1', 0, 0, 100, 15, 1.4), box('b2', 0, 0, 100, 15, 0)], strip).substrate, 'b1');
});

test('the board\'s slabs and surfaces span its top, bottom and edge band', () => {
  const cases = [
    ['millimetres', board(100, 15), { width: 100, height: 15 }, 1],
    ['metres', board(100, 15, 0.001), { width: 100, height: 15 }, 0.001],
    ['no pcb_board', board(30, 20), null, 1],
  ];
  for (const [what, boxes, size, k] of cases) {
    const found = findBoard(boxes, size);
    assert.deepEqual(found.slabs.map((b) => b.mesh), ['top', 'bottom', 'edge'], what);
    const w = (size ? size.width : 30) * k;
    const h = (size ? size.height : 20) * k;
    const want = { bottomZ: -0.7 * k, topZ: 0.7 * k, diag: Math.hypot(w, h), area: w * h };
    for (const key of Object.keys(want)) assert.ok(Math.abs(found.surfaces[key] - want[key]) <= 1e-9 * Math.abs(want[key]), `${what} ${key}`);
  }
  // A slab off the substrate's centre, or of another size, is no slab of it.
  const off = [box('top', 0, 0, 100, 15, 0, 0.7), box('shifted', 0.2, 0, 100, 15, 0, 2), box('smaller', 0, 0, 90, 15, 0, 3)];
  assert.deepEqual(findBoard(off, { width: 100, height: 15 }).slabs.map((b) => b.mesh), ['top']);
  assert.deepEqual(findBoard([], { width: 100, height: 15 }), { substrate: null, scale: 1, rotated: false, slabs: [], surfaces: null });
});
