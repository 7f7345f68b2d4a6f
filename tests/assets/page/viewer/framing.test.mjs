import assert from 'node:assert/strict';
import test from 'node:test';

// The page's names live on window and the component map is a script-level
// name: bare stand-ins for both (each test file runs in a process of its own).
globalThis.window = {};
globalThis.componentMap = new Map();
class Vector3 {
  constructor(x, y, z) { Object.assign(this, { x, y, z }); }
}
globalThis.Velk3DViewer = { BABYLON: { Vector3 } };
const frame = await import('../../../../src/assets/page/core/board-frame.js');
const { betaFacing, boundsSide, fitCameraToComponent, meshesBounds } = await import('../../../../src/assets/page/viewer/framing.js');
const { focusPose } = await import('../../../../src/assets/page/viewer/flight.js');
const { setViewer } = await import('../../../../src/assets/page/core/scene.js');

function box(min, max) {
  const v = (a) => ({ x: a[0], y: a[1], z: a[2] });
  const centre = min.map((m, i) => (m + max[i]) / 2);
  return {
    computeWorldMatrix() {},
    getBoundingInfo: () => ({ boundingBox: { centerWorld: v(centre), minimumWorld: v(min), maximumWorld: v(max) } }),
  };
}

// A 1.4 mm board from -0.7 to 0.7 unless a case says otherwise.
const PARTS = {
  topResistor: [box([-1, -0.5, 0.7], [1, 0.5, 1.3])],
  bottomResistor: [box([-1, -0.5, -1.3], [1, 0.5, -0.7])],
  bottomPad: [box([-0.8, -0.8, -0.73], [0.8, 0.8, -0.715])],
  topPad: [box([-0.8, -0.8, 0.715], [0.8, 0.8, 0.73])],
  // a through-hole header: its plastic on top, its pins through the board
  topHeader: [box([-1.3, -2.5, 0.7], [1.3, 2.5, 2.7]), box([-1, -2, -1.8], [1, 2, 8.7])],
  // the same header mounted from below
  bottomHeader: [box([-1.3, -2.5, -2.7], [1.3, 2.5, -0.7]), box([-1, -2, -8.7], [1, 2, 1.8])],
};

test('the side of the board a part lies on, wherever the board sits', () => {
  const cases = [
    ['centred board', [-0.7, 0.7], { topResistor: 'top', bottomResistor: 'bottom', bottomPad: 'bottom', topPad: 'top', topHeader: 'top', bottomHeader: 'bottom' }],
    // a GLB whose board is not centred on Z 0: parts are judged against its mid-plane
    ['raised board', [4.3, 5.7], { topResistor: 'bottom', bottomResistor: 'bottom', topHeader: 'bottom' }],
    ['never measured', [undefined, undefined], { topResistor: 'top', bottomResistor: 'bottom', bottomPad: 'bottom', topHeader: 'top' }],
  ];
  for (const [board, [bottom, top], want] of cases) {
    frame.setBoardSurfaces(bottom, top, 50);
    for (const [part, side] of Object.entries(want)) assert.equal(boundsSide(meshesBounds(PARTS[part])), side, `${board}: ${part}`);
  }
});

test('a beta looking from a side: kept when it does, else mirrored through the board', () => {
  const third = Math.PI / 3;
  const cases = [
    [third, 'top', third],
    [third, 'bottom', Math.PI - third],
    [Math.PI - third, 'bottom', Math.PI - third],
    [Math.PI - third, 'top', third],
    [0.01, 'bottom', Math.PI - 0.01],
    [Math.PI / 2, 'top', Math.PI / 2], // edge-on stays edge-on
    [Math.PI / 2, 'bottom', Math.PI / 2],
  ];
  for (const [beta, side, want] of cases) assert.ok(Math.abs(betaFacing(beta, side) - want) < 1e-12, `${beta} ${side}`);
});

test('fits and flights look at a bottom part from below, at a top part from above', () => {
  frame.setBoardSurfaces(-0.7, 0.7, 50);
  componentMap.clear();
  for (const [name, meshes] of Object.entries(PARTS)) componentMap.set(name, { name, kind: 'misc', meshes });
  const cam = { radius: 30, alpha: 0, beta: 0.5 };
  setViewer({ getCamera: () => cam });
  const below = (beta) => beta > Math.PI / 2;
  for (const [name, bottom] of [['topResistor', false], ['bottomResistor', true], ['bottomPad', true], ['topHeader', false], ['bottomHeader', true]]) {
    const fit = fitCameraToComponent(name, () => {});
    assert.equal(fit.error, undefined, name);
    const got = { fit: below(cam.beta), one: below(focusPose({ kind: 'component', name }).beta),
      set: below(focusPose({ kind: 'components', names: [name] }).beta) };
    assert.deepEqual(got, { fit: bottom, one: bottom, set: bottom }, name);
  }
  // the fit's angles are otherwise the fixed ones
  const top = fitCameraToComponent('topResistor', () => {});
  assert.deepEqual([cam.alpha, cam.beta, cam.target], [-Math.PI / 4, Math.PI / 3, new Vector3(top.cx, top.cy, top.cz)]);
  fitCameraToComponent('bottomResistor', () => {});
  assert.deepEqual([cam.alpha, cam.beta], [-Math.PI / 4, Math.PI - Math.PI / 3]);
  setViewer(null);
});

test('a flyover of a kind on the bottom passes under each part', () => {
  frame.setBoardSurfaces(-0.7, 0.7, 50);
  componentMap.clear();
  for (let i = 0; i < 6; i++) componentMap.set('R' + i, { name: 'R' + i, kind: 'resistor', meshes: [box([i * 4 - 1, -0.5, -1.3], [i * 4 + 1, 0.5, -0.7])] });
  const pose = focusPose({ kind: 'kindAll', componentKind: 'resistor', flyover: true });
  assert.ok(pose.beta > Math.PI / 2);
  assert.equal(pose.waypoints.length, 6);
  for (const w of pose.waypoints) {
    assert.ok(w.beta > Math.PI / 2);
    assert.equal(w.target.z, -1 - 1.5);
  }
});
