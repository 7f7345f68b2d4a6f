// ---- Matching meshes to components ------------------------------------------------------
// The pure half of the component model: from the PCB records of circuit.json
// and the world boxes of the GLB's meshes, the model's scale, its orientation
// and which meshes each component claims. It touches no scene, so node's
// tests run it on boxes alone.

import { findBoard } from '../core/board-meshes.js';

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
// claim and how far from its centre. Every length is in board millimetres
// through the scale, so a model in other units claims alike.
function _claimZone(rec, sx, sy, scale) {
  const hw = Math.max(rec.sw, 0.1 * scale) / 2;
  const hh = Math.max(rec.sh, 0.1 * scale) / 2;
  const connector = _isConnectorName(rec.name);
  const floor = connector ? 4.5 : 1.5;
  return {
    x: sx * rec.sx,
    y: sy * rec.sy,
    capW: connector ? 20 * scale : 6 * hw,
    capH: connector ? 20 * scale : 6 * hh,
    reachX: Math.max(1.5 * hw, floor * scale),
    reachY: Math.max(1.5 * hh, floor * scale),
  };
}

// Records claim by ascending footprint area, so small parts come before the
// larger ones whose boxes may cover them. A candidate in reach of several
// goes to the one whose centre is nearest (the earlier on a tie): parts
// packed closer than the reach keep their own meshes.
function _claimGroups(records, candidates, sx, sy, scale) {
  const least = 0.01 * scale * scale;
  const order = records.slice().sort((a, b) => Math.max(least, a.sw * a.sh) - Math.max(least, b.sw * b.sh));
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
  // A test point that tscircuit drew no mesh for keeps its place all the
  // same, with no meshes: its synthesised pad stands in for them.
  const groups = new Map();
  order.forEach((rec, i) => {
    const mine = candidates.filter((c) => owner.get(c) === i);
    if (mine.length) groups.set(rec.name, mine.map((c) => c.mesh));
    else if (rec.kind === 'testpoint' && !groups.has(rec.name)) groups.set(rec.name, []);
  });
  return { groups, claimed: new Set(owner.keys()) };
}

const _SIGN_PAIRS = [[1, 1], [1, -1], [-1, 1], [-1, -1]];

// The mapping of one load, from the PCB records and the candidates' world
// boxes: the board (its substrate, slabs and surfaces), the scale, the
// orientation and the groups the records claim (by name, in claim order).
// The board's slabs are no part's to claim.
export function _mapMeshes(records, boxes, boardSize) {
  const found = findBoard(boxes, boardSize);
  const board = found.substrate;
  const slabs = new Set(found.slabs);
  const candidates = boxes.filter((c) => !slabs.has(c));

  const scale = found.scale;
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
  // The substrate first, then its other slabs, then whatever no part claimed.
  const boardMeshes = [];
  if (board) boardMeshes.push(board.mesh);
  for (const c of found.slabs) if (c !== board) boardMeshes.push(c.mesh);
  for (const c of candidates) if (!claimed.has(c)) boardMeshes.push(c.mesh);
  if (boardMeshes.length) groups.set('Board', boardMeshes);
  return { board: found, scale, signX, signY, groups, boardMeshes };
}
