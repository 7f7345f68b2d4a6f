// ---- Which meshes are the board ---------------------------------------------------------
// One answer for every reader: the component model's substrate and scale, the
// board's surfaces and the Nets x-ray's see-through board. The pure half works
// on world boxes ({ mesh, cx, cy, w, h, depth, minZ, maxZ }) and the board's
// size from circuit.json, so node's tests run it on boxes alone; the other
// half keeps the board's meshes of the last model load.

import { num } from './format.js';

// Thicker than any board, in board millimetres.
const _MAX_THICKNESS = 10;
// How far w/W and h/H may differ and still be one factor. tscircuit draws the
// substrate at pcb_board's size to float precision; 2 % also takes in every
// box that the slab test below calls the same outline (1 % on each side).
const _FACTOR_TOLERANCE = 0.02;

// With no pcb_board to go by: a flat mesh of about a board's proportions.
export function boardLike(b) {
  if (!(b.depth < 10) || !(b.w >= 2) || !(b.h >= 2)) return false;
  return Math.max(b.w, b.h) / Math.min(b.w, b.h) <= 5;
}

// pcb_board's width and height when both are usable, else null.
function _usableSize(size) {
  const width = size ? num(size.width, 0) : 0;
  const height = size ? num(size.height, 0) : 0;
  return width > 0 && height > 0 ? { width, height } : null;
}

function _agree(a, b) {
  return a > 0 && b > 0 && Math.abs(a - b) <= _FACTOR_TOLERANCE * Math.max(a, b);
}

// World units per board millimetre when the box has the board's outline up to
// one factor (turned 90 degrees or not) and is thin at that factor, else null.
// The straight reading wins when both fit (a square board).
export function outlineFactor(b, size) {
  const s = _usableSize(size);
  if (!s || !(b.w > 0) || !(b.h > 0)) return null;
  const readings = [
    { rotated: false, fw: b.w / s.width, fh: b.h / s.height },
    { rotated: true, fw: b.w / s.height, fh: b.h / s.width },
  ];
  for (const r of readings) {
    if (!_agree(r.fw, r.fh)) continue;
    const factor = (r.fw + r.fh) / 2;
    if (!Number.isFinite(factor) || !(b.depth / factor < _MAX_THICKNESS)) continue;
    return { factor, rotated: r.rotated };
  }
  return null;
}

function _largest(boxes) {
  let best = null;
  for (const b of boxes) if (!best || b.w * b.h > best.w * best.h) best = b;
  return best;
}

// The same outline as the substrate: a slab of it (tscircuit splits the board
// into a flat top, a flat bottom and the edge band).
function _sameOutline(b, board, unit) {
  return Math.abs(b.w - board.w) <= 0.01 * board.w && Math.abs(b.h - board.h) <= 0.01 * board.h
    && Math.abs(b.cx - board.cx) <= 0.05 * unit && Math.abs(b.cy - board.cy) <= 0.05 * unit
    && b.depth / unit < _MAX_THICKNESS;
}

// The board among the boxes: the substrate (the largest by XY area, the first
// on a tie), its slabs in box order, the scale and the board's surfaces. By
// pcb_board's outline when circuit.json gives its size; by the board-like
// rule only when it does not, and then at scale 1 (tscircuit's GLBs are in
// millimetres). No substrate: scale 1, no slabs, no surfaces.
export function findBoard(boxes, boardSize) {
  const size = _usableSize(boardSize);
  let substrate = null;
  let fit = null;
  if (size) {
    const fits = new Map();
    for (const b of boxes) {
      const f = outlineFactor(b, size);
      if (f) fits.set(b, f);
    }
    substrate = _largest([...fits.keys()]);
    fit = substrate ? fits.get(substrate) : null;
  } else {
    substrate = _largest(boxes.filter(boardLike));
  }
  if (!substrate) return { substrate: null, scale: 1, rotated: false, slabs: [], surfaces: null };
  const scale = fit ? fit.factor : 1;
  const slabs = boxes.filter((b) => b === substrate || _sameOutline(b, substrate, scale));
  let bottomZ = substrate.minZ;
  let topZ = substrate.maxZ;
  for (const b of slabs) {
    bottomZ = Math.min(bottomZ, b.minZ);
    topZ = Math.max(topZ, b.maxZ);
  }
  const surfaces = { bottomZ, topZ, diag: Math.hypot(substrate.w, substrate.h), area: substrate.w * substrate.h };
  return { substrate, scale, rotated: fit ? fit.rotated : false, slabs, surfaces };
}

// ---- the board of the last model load ----------------------------------------------------
let _meshes = [];

export function setBoardMeshes(meshes) {
  _meshes = meshes.slice();
}

// The substrate and its slabs, in scene order; none before the first load,
// and none that a later load disposed.
export function boardMeshes() {
  return _meshes.filter((m) => !(typeof m.isDisposed === 'function' && m.isDisposed()));
}

export function isBoardMesh(mesh) {
  return _meshes.includes(mesh);
}
