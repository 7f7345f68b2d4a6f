// ---- Matching meshes to components ------------------------------------------------------
// The pure half of the component model: from the PCB records of circuit.json
// and the world boxes of the GLB's meshes, the model's scale, its orientation
// and which meshes each component claims. It touches no scene, so node's
// tests run it on boxes alone.

import { findBoard } from '../core/board-meshes.js';

export function _isConnectorName(name) {
  return /^j[0-9_]/i.test(name);
}

// Where a record reaches: its world centre, the size cap of what it may
// claim and how far from its centre. Every length is in board millimetres
// through the scale, so a model in other units claims alike. A connector's
// body may stand well past its pads (a USB-C pad row is 7 x 0.3 mm, its body
// 8 x 7 mm), so it may claim up to 20 x 20 mm or three times its footprint,
// whichever is more (a 2 x 20 header is 51 mm long).
function _claimZone(rec, sx, sy, scale) {
  const hw = Math.max(rec.sw, 0.1 * scale) / 2;
  const hh = Math.max(rec.sh, 0.1 * scale) / 2;
  const connector = _isConnectorName(rec.name);
  const floor = connector ? 4.5 : 1.5;
  const least = connector ? 20 * scale : 0;
  return {
    x: sx * rec.sx,
    y: sy * rec.sy,
    capW: Math.max(least, 6 * hw),
    capH: Math.max(least, 6 * hh),
    reachX: Math.max(1.5 * hw, floor * scale),
    reachY: Math.max(1.5 * hh, floor * scale),
  };
}

function _inZone(c, z) {
  return c.w <= z.capW && c.h <= z.capH && Math.abs(c.cx - z.x) <= z.reachX && Math.abs(c.cy - z.y) <= z.reachY;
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
      if (!_inZone(c, z)) return;
      const dist = Math.hypot(c.cx - z.x, c.cy - z.y);
      if (dist < bestDist) {
        best = i;
        bestDist = dist;
      }
    });
    if (best >= 0) owner.set(c, best);
  }
  const owned = order.map(() => []);
  for (const [c, i] of owner) owned[i].push(c.mesh);
  // A test point that tscircuit drew no mesh for keeps its place all the
  // same, with no meshes: its synthesised pad stands in for them.
  const groups = new Map();
  order.forEach((rec, i) => {
    const mine = owned[i];
    if (mine.length) groups.set(rec.name, mine);
    else if (rec.kind === 'testpoint' && !groups.has(rec.name)) groups.set(rec.name, []);
  });
  return { groups, claimed: new Set(owner.keys()) };
}

const _SIGN_PAIRS = [[1, 1], [1, -1], [-1, 1], [-1, -1]];

// How many records find a mesh in their claim zone under the signs; `pool`
// gives the meshes each record may find.
function _found(records, pool, sx, sy, scale) {
  let n = 0;
  for (const rec of records) {
    const z = _claimZone(rec, sx, sy, scale);
    if (pool(rec).some((c) => _inZone(c, z))) n++;
  }
  return n;
}

// The meshes that carry each record's name, by name.
function _namedMeshes(records, candidates) {
  const wanted = new Set(records.map((r) => r.name));
  const named = new Map();
  for (const c of candidates) {
    for (const n of new Set(c.names || [])) {
      if (!wanted.has(n)) continue;
      if (!named.has(n)) named.set(n, []);
      named.get(n).push(c);
    }
  }
  return named;
}

// The index in _SIGN_PAIRS of the model's orientation. tscircuit draws its
// models straight, and a layout symmetric about an axis fits its mirror as
// well as itself, so the straight reading stands unless the model says
// otherwise: where meshes carry the parts' names, the signs under which most
// parts find their own meshes (the straight one on a tie); else, over every
// part, one under which clearly more parts find a mesh than straight.
function _orientation(records, candidates, scale) {
  const named = _namedMeshes(records, candidates);
  if (named.size) {
    const known = records.filter((r) => named.has(r.name));
    const counts = _SIGN_PAIRS.map(([sx, sy]) => _found(known, (r) => named.get(r.name), sx, sy, scale));
    return counts.indexOf(Math.max(...counts));
  }
  const counts = _SIGN_PAIRS.map(([sx, sy]) => _found(records, () => candidates, sx, sy, scale));
  const margin = Math.max(2, Math.ceil(0.2 * records.length));
  let best = 0;
  for (let i = 1; i < counts.length; i++) if (counts[i] - counts[0] >= margin && counts[i] > counts[best]) best = i;
  return best;
}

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

  const [signX, signY] = _SIGN_PAIRS[_orientation(records, candidates, scale)];

  const { groups, claimed } = _claimGroups(records, candidates, signX, signY, scale);
  // The substrate first, then its other slabs, then whatever no part claimed.
  const boardMeshes = [];
  if (board) boardMeshes.push(board.mesh);
  for (const c of found.slabs) if (c !== board) boardMeshes.push(c.mesh);
  for (const c of candidates) if (!claimed.has(c)) boardMeshes.push(c.mesh);
  if (boardMeshes.length) groups.set('Board', boardMeshes);
  return { board: found, scale, signX, signY, groups, boardMeshes };
}
