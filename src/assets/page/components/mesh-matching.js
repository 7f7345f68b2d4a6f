// ---- Matching meshes to components ------------------------------------------------------
// The pure half of the component model: from the PCB records of circuit.json
// and the world boxes of the GLB's meshes, the model's scale, its orientation
// and which meshes each component claims. It touches no scene, so node's
// tests run it on boxes alone.

import { num } from '../core/format.js';

// A flat mesh of about a board's proportions: the substrate, or a slab of it.
export function _boardLike(b) {
  if (!(b.depth < 10) || !(b.w >= 2) || !(b.h >= 2)) return false;
  return Math.max(b.w, b.h) / Math.min(b.w, b.h) <= 5;
}

export function _isConnectorName(name) {
  return /^j[0-9_]/i.test(name);
}

// Mean distance from the probes' mapped centres to the nearest candidate.
function _orientationError(probes, candidates, sx, sy) {
  let sum = 0;
  for (const p of probes) {
    const px = sx * p.sx;
    const py = sy * p.sy;
    let best = Infinity;
    for (const c of candidates) best = Math.min(best, Math.hypot(c.cx - px, c.cy - py));
    sum += best;
  }
  return sum / probes.length;
}

// Where a record reaches: its world centre, the size cap of what it may
// claim and how far from its centre.
function _claimZone(rec, sx, sy, scale) {
  const hw = Math.max(rec.sw, 0.1) / 2;
  const hh = Math.max(rec.sh, 0.1) / 2;
  const connector = _isConnectorName(rec.name);
  const floor = connector ? 4.5 : 1.5;
  return {
    x: sx * rec.sx,
    y: sy * rec.sy,
    capW: connector ? 20 : 6 * hw,
    capH: connector ? 20 : 6 * hh,
    reachX: Math.max(1.5 * hw, floor * scale),
    reachY: Math.max(1.5 * hh, floor * scale),
  };
}

// Records claim by ascending footprint area, so small parts come before the
// larger ones whose boxes may cover them. A candidate in reach of several
// goes to the one whose centre is nearest (the earlier on a tie): parts
// packed closer than the reach keep their own meshes.
function _claimGroups(records, candidates, sx, sy, scale) {
  const order = records.slice().sort((a, b) => Math.max(0.01, a.sw * a.sh) - Math.max(0.01, b.sw * b.sh));
  const zones = order.map((rec) => _claimZone(rec, sx, sy, scale));
  const owner = new Map();
  for (const c of candidates) {
    let best = -1;
    let bestDist = Infinity;
    zones.forEach((z, i) => {
      if (!(c.w <= z.capW) || !(c.h <= z.capH)) return;
      if (!(Math.abs(c.cx - z.x) <= z.reachX) || !(Math.abs(c.cy - z.y) <= z.reachY)) return;
      const dist = Math.hypot(c.cx - z.x, c.cy - z.y);
      if (dist < bestDist) {
        best = i;
        bestDist = dist;
      }
    });
    if (best >= 0) owner.set(c, best);
  }
  const groups = new Map();
  order.forEach((rec, i) => {
    const mine = candidates.filter((c) => owner.get(c) === i);
    if (mine.length) groups.set(rec.name, mine.map((c) => c.mesh));
  });
  return { groups, claimed: new Set(owner.keys()) };
}

// World units per board millimetre: the board substrate's extent against the
// pcb_board's size. The parts can't tell it: the one farthest out may have no
// mesh, or a body off its footprint. tscircuit's GLBs are in millimetres, so 1
// whenever either size is unknown.
export function _modelScale(board, boardSize) {
  const width = boardSize ? num(boardSize.width, 0) : 0;
  const height = boardSize ? num(boardSize.height, 0) : 0;
  if (!board || !(width > 0) || !(height > 0)) return 1;
  const scale = (board.w / width + board.h / height) / 2;
  return Number.isFinite(scale) && scale > 0 ? scale : 1;
}

const _SIGN_PAIRS = [[1, 1], [1, -1], [-1, 1], [-1, -1]];

// The mapping of one load, from the PCB records and the candidates' world
// boxes: the board substrate, the scale, the orientation and the groups the
// records claim (by name, in claim order).
export function _mapMeshes(records, boxes, boardSize) {
  let board = null;
  for (const c of boxes) if (_boardLike(c) && (!board || c.w * c.h > board.w * board.h)) board = c;
  const candidates = boxes.filter((c) => c !== board);

  const scale = _modelScale(board, boardSize);
  for (const r of records) {
    r.sx = r.x * scale;
    r.sy = r.y * scale;
    r.sw = r.w * scale;
    r.sh = r.h * scale;
  }

  const pins = records.filter((r) => /^MP\d+$/.test(r.name));
  const probes = pins.length >= 2 ? pins : records.slice(0, 8);
  let [signX, signY] = _SIGN_PAIRS[0];
  let bestErr = _orientationError(probes, candidates, signX, signY);
  for (const [sx, sy] of _SIGN_PAIRS.slice(1)) {
    const err = _orientationError(probes, candidates, sx, sy);
    if (err < bestErr) {
      bestErr = err;
      signX = sx;
      signY = sy;
    }
  }

  const { groups, claimed } = _claimGroups(records, candidates, signX, signY, scale);
  const boardMeshes = [];
  if (board) boardMeshes.push(board.mesh);
  for (const c of candidates) if (!claimed.has(c)) boardMeshes.push(c.mesh);
  if (boardMeshes.length) groups.set('Board', boardMeshes);
  return { scale, signX, signY, groups, boardMeshes };
}
