import assert from 'node:assert/strict';
import test from 'node:test';

// The frame publishes its names on window: a bare object stands in for it
// (each test file runs in a process of its own).
globalThis.window = {};
const frame = await import('../../../../src/assets/page/core/board-frame.js');
const { featureSurfaceZ } = await import('../../../../src/assets/page/tools/feature-table.js');
const { boardDiagonal } = await import('../../../../src/assets/page/viewer/flight.js');
const { COPPER_THICKNESS, copperHeights } = await import('../../../../src/assets/page/nets/copper.js');

test('odd boards: every reader gets the same fallbacks', () => {
  const top = { layer: 'top', z: 0.3 };
  const bottom = { layer: 'bottom' };
  // [board, mapping [sx, sy], surfaces [bottom, top, diag], map factors, top and bottom Z,
  //  feature heights (top feature, bottom feature), camera diagonal]
  const cases = [
    ['measured, mirrored in X', [-1.5, 1.5], [-0.8, 0.8, 70], [-1.5, 1.5], [0.8, -0.8], [0.9, -0.9], 70],
    ['zero size', [0, -0], [0, 0, 0], [1, 1], [0, 0], [0.1, -0.1], 150],
    ['not a number', [NaN, NaN], [NaN, NaN, NaN], [1, 1], [0.7, -0.7], [0.3, 0.5], 150],
    ['infinite', [Infinity, -Infinity], [-Infinity, Infinity, Infinity], [1, 1], [0.7, -0.7], [0.3, 0.5], 150],
    ['top missing', [2, -2], [-0.6, undefined, 50], [2, -2], [0.7, -0.6], [0.3, 0.5], 50],
    ['never measured', [undefined, undefined], [undefined, undefined, undefined], [1, 1], [0.7, -0.7], [0.3, 0.5], 150],
    ['not numbers', ['2', null], ['0', '1', '9'], [1, 1], [0.7, -0.7], [0.3, 0.5], 150],
  ];
  for (const [board, mapping, surfaces, factors, zs, heights, diag] of cases) {
    frame.setBoardMapping(...mapping);
    frame.setBoardSurfaces(...surfaces);
    assert.deepEqual([frame.mapSx(), frame.mapSy()], factors, board);
    assert.deepEqual([frame.boardTopZ(), frame.boardBottomZ()], zs, board);
    // the Nets copper lies a copper's thickness outside both surfaces
    assert.deepEqual(copperHeights(), { top: zs[0] + COPPER_THICKNESS, bottom: zs[1] - COPPER_THICKNESS }, board);
    assert.deepEqual([featureSurfaceZ(top), featureSurfaceZ(bottom)], heights, board);
    assert.equal(boardDiagonal(), diag, board);
  }
});

test('the window names carry the values as measured, and a snippet\'s assignment reaches every reader', () => {
  frame.setBoardMapping(-1.25, 1.25);
  frame.setBoardSurfaces(-0.8, NaN, 12);
  assert.deepEqual([window._mapSx, window._mapSy, window._boardBottomZ, window._boardTopZ, window._boardDiag], [-1.25, 1.25, -0.8, NaN, 12]);
  window._boardTopZ = 0.9;
  window._mapSy = 0;
  assert.deepEqual([frame.boardTopZ(), frame.measuredBoardZ(), frame.mapSy(), frame.boardDiag()], [0.9, { top: 0.9, bottom: -0.8 }, 1, 12]);
});
