// ---- Measure: geometry ---------------------------------------------------------------------
// Snapping, gaps and angles on plain { x, y, z } points: no scene and no page,
// so the rules are testable on their own.

import { _segmentDistance } from '../feature-table.js';

function _distance(p, q) {
  const dx = q.x - p.x;
  const dy = q.y - p.y;
  const dz = q.z - p.z;
  return Math.sqrt(dx * dx + dy * dy + dz * dz);
}

// The distance of two points in the board's plane, whatever their heights:
// what a designer reads between a part on top and one on the bottom.
export function planarDistance(p, q) {
  return Math.hypot(q.x - p.x, q.y - p.y);
}

// The vertex nearest `point` and closer than `within`, or null.
export function nearestVertex(verts, point, within) {
  let best = null;
  let bestD = within * within;
  for (const v of verts) {
    const d = (v.x - point.x) ** 2 + (v.y - point.y) ** 2 + (v.z - point.z) ** 2;
    if (d < bestD) {
      bestD = d;
      best = v;
    }
  }
  return best;
}

function _pointSegmentDistance(p, a, b) {
  const ab = { x: b.x - a.x, y: b.y - a.y, z: b.z - a.z };
  const len2 = ab.x * ab.x + ab.y * ab.y + ab.z * ab.z;
  const t = len2 === 0 ? 0 : Math.max(0, Math.min(1, ((p.x - a.x) * ab.x + (p.y - a.y) * ab.y + (p.z - a.z) * ab.z) / len2));
  return _distance({ x: a.x + ab.x * t, y: a.y + ab.y * t, z: a.z + ab.z * t }, p);
}

// The triangle edge nearest `point`, as { a, b, length } with the mesh's own
// vertices, or null when the triangles have none.
export function nearestTriangleEdge(verts, indices, point) {
  let best = null;
  let bestD = Infinity;
  for (let t = 0; t + 2 < indices.length; t += 3) {
    for (const [i, j] of [[0, 1], [1, 2], [2, 0]]) {
      const a = verts[indices[t + i]];
      const b = verts[indices[t + j]];
      if (!a || !b) continue;
      const d = _pointSegmentDistance(point, a, b);
      if (d < bestD) {
        bestD = d;
        best = { a, b };
      }
    }
  }
  if (best) best.length = _distance(best.a, best.b);
  return best;
}

// The vertices within `radius` of `point` where snap dots go: one per place
// (to 0.01 mm), at most `most`.
export function snapDotPoints(verts, point, radius, most) {
  const seen = new Set();
  const out = [];
  for (const v of verts) {
    if (out.length >= most) break;
    if (_distance(v, point) > radius) continue;
    const key = v.x.toFixed(2) + ',' + v.y.toFixed(2) + ',' + v.z.toFixed(2);
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(v);
  }
  return out;
}

// The segment gap of two board edges: they never cross, so the smallest
// end-point-to-segment distance (0 for adjacent edges).
function _segmentGap(a1, b1, a2, b2) {
  return Math.min(
    _segmentDistance(a1.x, a1.y, a2, b2),
    _segmentDistance(b1.x, b1.y, a2, b2),
    _segmentDistance(a2.x, a2.y, a1, b1),
    _segmentDistance(b2.x, b2.y, a1, b1),
  );
}

// Two board edges ({ a, b } in board millimetres) drawn at the map scale
// sx, sy: their gap and the angle between them in degrees, 0 to 90.
export function boardEdgesApart(e1, e2, sx, sy) {
  const map = (p) => ({ x: p.x * sx, y: p.y * sy });
  const [a1, b1, a2, b2] = [e1.a, e1.b, e2.a, e2.b].map(map);
  const distance = _segmentGap(a1, b1, a2, b2);
  let angle = 0;
  const u = { x: b1.x - a1.x, y: b1.y - a1.y };
  const w = { x: b2.x - a2.x, y: b2.y - a2.y };
  const lu = Math.hypot(u.x, u.y);
  const lw = Math.hypot(w.x, w.y);
  if (lu > 0 && lw > 0) angle = (Math.acos(Math.min(1, Math.abs(u.x * w.x + u.y * w.y) / (lu * lw))) * 180) / Math.PI;
  return { distance, angle };
}

// The signed X, Y and Z offsets from p1 to p2, and which of them are worth a
// leg: X and Y from a micrometre, Z beyond a tenth of a millimetre.
export function axisOffsets(p1, p2) {
  const d = { dx: p2.x - p1.x, dy: p2.y - p1.y, dz: p2.z - p1.z };
  const shown = { dx: Math.abs(d.dx) >= 0.001, dy: Math.abs(d.dy) >= 0.001, dz: Math.abs(d.dz) > 0.1 };
  return { d, shown };
}

// Screen labels ({ at: { x, y } }) top to bottom, each pushed below the one
// above when they would overlap; sorts `spots` in place.
export function stackLabels(spots) {
  spots.sort((a, b) => a.at.y - b.at.y);
  for (let i = 1; i < spots.length; i++) {
    const prev = spots[i - 1].at;
    const cur = spots[i].at;
    if (Math.abs(cur.x - prev.x) < 180 && cur.y - prev.y < 28) cur.y = prev.y + 28;
  }
  return spots;
}
