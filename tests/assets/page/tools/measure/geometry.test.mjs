import assert from 'node:assert/strict';
import test from 'node:test';
import { axisOffsets, boardEdgesApart, nearestTriangleEdge, nearestVertex, snapDotPoints, stackLabels } from '../../../../../src/assets/page/tools/measure/geometry.js';

const P = (x, y, z = 0) => ({ x, y, z });

test('the snapped vertex: the nearest one closer than the limit, else none', () => {
  const verts = [P(0, 0), P(1, 0), P(1, 1), P(5, 5)];
  const cases = [
    [P(0.9, 0.2), 2, P(1, 0)],
    [P(0.6, 0.6), 2, P(1, 1)],
    [P(3, 3, 0), 2, null],
    [P(5, 3), 2, null], // exactly at the limit is out
    [P(5, 3.01), 2, P(5, 5)],
    [P(0, 0, 1.5), 2, P(0, 0)],
  ];
  for (const [point, within, want] of cases) assert.deepEqual(nearestVertex(verts, point, within), want, JSON.stringify(point));
  assert.equal(nearestVertex([], P(0, 0), 2), null);
});

test('the nearest triangle edge: its two vertices and length, past missing vertices', () => {
  // a unit square in two triangles, and one triangle that names a vertex the mesh lacks
  const verts = [P(0, 0), P(2, 0), P(2, 2), P(0, 2)];
  const square = [0, 1, 2, 0, 2, 3];
  const cases = [
    [P(1, -0.5), [P(0, 0), P(2, 0), 2]],
    [P(2.3, 1), [P(2, 0), P(2, 2), 2]],
    [P(1.1, 0.9, 3), [P(2, 2), P(0, 0), Math.hypot(2, 2)]], // the diagonal, whatever the height
    [P(-1, 3), [P(2, 2), P(0, 2), 2]], // beyond the ends, the end point counts
  ];
  for (const [point, [a, b, length]] of cases) {
    assert.deepEqual(nearestTriangleEdge(verts, square, point), { a, b, length }, JSON.stringify(point));
  }
  assert.deepEqual(nearestTriangleEdge(verts, [0, 1, 9], P(1, 5)), { a: P(0, 0), b: P(2, 0), length: 2 });
  assert.equal(nearestTriangleEdge(verts, [], P(0, 0)), null);
  // a triangle collapsed to a point still answers, with no length
  assert.deepEqual(nearestTriangleEdge([P(1, 1), P(1, 1), P(1, 1)], [0, 1, 2], P(1, 2)), { a: P(1, 1), b: P(1, 1), length: 0 });
});

test('snap dots: vertices near the pointer, one a place, at most the limit', () => {
  const verts = [P(0, 0), P(0.001, 0), P(3, 4), P(3, 4.1), P(10, 0), P(0, 0, 8)];
  assert.deepEqual(snapDotPoints(verts, P(0, 0), 5, 10), [P(0, 0), P(3, 4)]);
  assert.deepEqual(snapDotPoints(verts, P(0, 0), 8, 10), [P(0, 0), P(3, 4), P(3, 4.1), P(0, 0, 8)]);
  assert.deepEqual(snapDotPoints(verts, P(0, 0), 8, 2), [P(0, 0), P(3, 4)]);
  assert.deepEqual(snapDotPoints(verts, P(50, 50), 8, 10), []);
});

test('two board edges: their gap and angle at the map scale', () => {
  const edge = (ax, ay, bx, by) => ({ a: { x: ax, y: ay }, b: { x: bx, y: by } });
  const bottom = edge(-5, -3, 5, -3);
  const top = edge(5, 3, -5, 3);
  const right = edge(5, -3, 5, 3);
  const slanted = edge(0, 10, 10, 20);
  const near = (got, want) => assert.ok(Math.abs(got.distance - want.distance) < 1e-9 && Math.abs(got.angle - want.angle) < 1e-9,
    JSON.stringify({ got, want }));
  near(boardEdgesApart(bottom, top, 1, 1), { distance: 6, angle: 0 }); // opposite directions are parallel
  near(boardEdgesApart(bottom, right, 1, 1), { distance: 0, angle: 90 });
  near(boardEdgesApart(bottom, top, -1, 2), { distance: 12, angle: 0 }); // mirrored X, Y drawn twice as long
  near(boardEdgesApart(top, slanted, 1, 1), { distance: 7, angle: 45 });
  near(boardEdgesApart(bottom, edge(1, 1, 1, 1), 1, 1), { distance: 4, angle: 0 }); // an edge of no length has no angle
});

test('axis offsets: signed from the first point, legs only where they are long enough', () => {
  assert.deepEqual(axisOffsets(P(1, 2, 3), P(4, 0, 3.0625)), { d: { dx: 3, dy: -2, dz: 0.0625 }, shown: { dx: true, dy: true, dz: false } });
  assert.deepEqual(axisOffsets(P(0, 0, 0), P(0.0005, -0.001, -0.2)).shown, { dx: false, dy: true, dz: true });
});

test('labels: top to bottom, each pushed below an overlapping one above it', () => {
  const at = (x, y) => ({ at: { x, y } });
  const spots = stackLabels([at(100, 50), at(100, 10), at(120, 20)]);
  assert.deepEqual(spots.map((s) => [s.at.x, s.at.y]), [[100, 10], [120, 38], [100, 66]]);
  // beside one another they stay; in one column they stack, pushed in turn
  assert.deepEqual(stackLabels([at(0, 0), at(10, 5), at(20, 10)]).map((s) => s.at.y), [0, 28, 56]);
  assert.deepEqual(stackLabels([at(0, 0), at(300, 5)]).map((s) => s.at.y), [0, 5]);
});
