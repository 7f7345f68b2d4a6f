// ---- The board's frame in the world ----------------------------------------------------
// How board millimetres map to world units and where the board's surfaces lie,
// as the component model measured them after the last model load. Readers take
// them from here with one set of fallbacks, so every section places things
// alike on a board that was never measured or measured oddly.

import { num } from './format.js';
import { publishValue } from './window-values.js';

const _frame = { sx: undefined, sy: undefined, topZ: undefined, bottomZ: undefined, diag: undefined };

// World X = board X * sx, world Y = board Y * sy (each the orientation sign times the scale).
export function setBoardMapping(sx, sy) {
  _frame.sx = sx;
  _frame.sy = sy;
}

// World Z of the board's bottom and top surfaces and its diagonal in world units.
export function setBoardSurfaces(bottomZ, topZ, diag) {
  _frame.bottomZ = bottomZ;
  _frame.topZ = topZ;
  _frame.diag = diag;
}

// A usable map factor keeps its sign; zero or not a number maps 1:1.
function _scale(v) {
  return num(v, 0) !== 0 ? v : 1;
}

export function mapSx() {
  return _scale(_frame.sx);
}

export function mapSy() {
  return _scale(_frame.sy);
}

export function boardTopZ() {
  return num(_frame.topZ, 0.7);
}

export function boardBottomZ() {
  return num(_frame.bottomZ, -0.7);
}

// Both surfaces as measured, or null while either is unknown.
export function measuredBoardZ() {
  const { topZ, bottomZ } = _frame;
  return Number.isFinite(topZ) && Number.isFinite(bottomZ) ? { top: topZ, bottom: bottomZ } : null;
}

// The diagonal, or null when unknown; each caller has its own default.
export function boardDiag() {
  return num(_frame.diag, 0) > 0 ? _frame.diag : null;
}

// The published names carry the values as measured (or as a snippet set them).
publishValue('_mapSx', () => _frame.sx, (v) => { _frame.sx = v; });
publishValue('_mapSy', () => _frame.sy, (v) => { _frame.sy = v; });
publishValue('_boardTopZ', () => _frame.topZ, (v) => { _frame.topZ = v; });
publishValue('_boardBottomZ', () => _frame.bottomZ, (v) => { _frame.bottomZ = v; });
publishValue('_boardDiag', () => _frame.diag, (v) => { _frame.diag = v; });
