// ---- Framing meshes ---------------------------------------------------------------------
// Where a set of meshes sits in the world, and the two plain ways the camera
// goes to it: a glide of its target and radius that keeps the viewing angle
// (a highlight's fit, a selected net), and the instant framing of one
// component that fit-to-component asks for. The camera flight builds its
// poses on the same box. A part on the bottom layer is looked at from below,
// where the board does not hide it.

import { measuredBoardZ } from '../core/board-frame.js';
import { getComponentMap } from '../core/component-map.js';
import { errorText } from '../core/format.js';
import { babylon, currentCamera } from '../core/scene.js';

export const easeInOutCubic = (t) => (t < 0.5 ? 4 * t * t * t : 1 - Math.pow(2 - 2 * t, 3) / 2);
export const easeOutCubic = (t) => 1 - Math.pow(1 - t, 3);

const _AXES = ['x', 'y', 'z'];
const _point = (v) => ({ x: v[0], y: v[1], z: v[2] });

// The world box over the meshes and the mean of their box centres, or null
// without a usable mesh; meshes without a world matrix, and disposed ones,
// are passed over.
export function meshesBounds(meshes) {
  const lo = [Infinity, Infinity, Infinity];
  const hi = [-Infinity, -Infinity, -Infinity];
  const sum = [0, 0, 0];
  let n = 0;
  for (const m of meshes || []) {
    if (!m || typeof m.computeWorldMatrix !== 'function' || typeof m.getBoundingInfo !== 'function') continue;
    if (typeof m.isDisposed === 'function' && m.isDisposed()) continue;
    m.computeWorldMatrix(true);
    const bb = m.getBoundingInfo().boundingBox;
    _AXES.forEach((k, i) => {
      lo[i] = Math.min(lo[i], bb.minimumWorld[k]);
      hi[i] = Math.max(hi[i], bb.maximumWorld[k]);
      sum[i] += bb.centerWorld[k];
    });
    n++;
  }
  if (!n) return null;
  return { min: _point(lo), max: _point(hi), mean: _point(sum.map((s) => s / n)), count: n };
}

// The largest of the box's X, Y and Z extents.
export function boundsSpan(bounds) {
  return Math.max(..._AXES.map((k) => bounds.max[k] - bounds.min[k]));
}

// The side of the board a box lies on: "bottom" when its centre is below
// the board's mid-plane (Z 0 while the board is unmeasured), else "top".
// A through-hole part counts where its body is, as its box is mostly there.
export function boundsSide(bounds) {
  const board = measuredBoardZ();
  const mid = board ? (board.top + board.bottom) / 2 : 0;
  return (bounds.min.z + bounds.max.z) / 2 < mid ? 'bottom' : 'top';
}

// A camera beta that looks from `side`: the beta itself when it already
// does, else its mirror through the board's plane (the same tilt from the
// other face).
export function betaFacing(beta, side) {
  const below = beta > Math.PI / 2;
  return below === (side === 'bottom') ? beta : Math.PI - beta;
}

// Eases the camera's target to `aim` and its radius to `radius` over `ms` on
// animation frames; alpha stays, and beta too unless `beta` is given, so the
// user keeps the viewing angle. Answers { stop() }; `done(glide)` runs when
// it lands.
export function glideCamera(cam, aim, radius, ms, ease, done, beta) {
  const B = babylon();
  const from = cam.target.clone();
  const r0 = cam.radius;
  const b0 = cam.beta;
  const b1 = typeof beta === 'number' ? beta : b0;
  const t0 = performance.now();
  const glide = { stopped: false, stop() { this.stopped = true; } };
  const step = () => {
    if (glide.stopped) return;
    const t = Math.min(1, (performance.now() - t0) / ms);
    const k = ease(t);
    cam.setTarget(B.Vector3.Lerp(from, aim, k), false, true, true);
    cam.radius = r0 + (radius - r0) * k;
    if (b1 !== b0) cam.beta = t >= 1 ? b1 : b0 + (b1 - b0) * k;
    if (t < 1) requestAnimationFrame(step);
    else if (done) done(glide);
  };
  requestAnimationFrame(step);
  return glide;
}

// Points the camera at one component from the fixed angles, from above or,
// for a part on the bottom, from below: target on the mean of its mesh
// centres; `setRadius(cam, span)` places the camera's distance (span: the
// component's largest extent). Answers { cx, cy, cz, span, radius } or
// { error }.
export function fitCameraToComponent(name, setRadius) {
  try {
    const entry = getComponentMap().get(name);
    if (!entry || !entry.meshes || !entry.meshes.length) return { error: 'unknown component' };
    const bounds = meshesBounds(entry.meshes);
    if (!bounds) return { error: 'no meshes' };
    const cam = currentCamera();
    if (!cam) return { error: 'no camera' };
    const { x: cx, y: cy, z: cz } = bounds.mean;
    cam.target = new (babylon().Vector3)(cx, cy, cz);
    const span = boundsSpan(bounds);
    if (typeof setRadius === 'function') setRadius(cam, span);
    cam.alpha = -Math.PI / 4;
    cam.beta = boundsSide(bounds) === 'bottom' ? Math.PI - Math.PI / 3 : Math.PI / 3;
    return { cx, cy, cz, span, radius: cam.radius };
  } catch (err) {
    return { error: errorText(err) };
  }
}
