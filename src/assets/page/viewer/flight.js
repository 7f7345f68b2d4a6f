// ---- Camera flight ------------------------------------------------------------------------
// Eases the camera to the pose of a focus (a component, a group, a kind, a
// preset view): one flight at a time, along waypoints when the pose has them,
// and a press on the canvas stops it. The walkthrough, the highlight commands
// and the Components list fly with it; the walkthrough adds its own focus
// kinds and hooks (hold while paused, orbit on landing, pause on a press).
// Parts on the bottom layer are flown to from below.

import { boundsSide, easeInOutCubic, easeOutCubic, meshesBounds } from './framing.js';
import { boardDiag } from '../core/board-frame.js';
import { getComponentMap } from '../core/component-map.js';
import { babylon, currentCamera, currentScene, currentViewer } from '../core/scene.js';

const _LEG_MS = 1800;
const _FLIGHT_MS = 1000;

export const cameraFlight = {
  current: null, // { stop() }
  pressWatcher: null, // { canvas, fn }
};

let _hooks = { held: () => false, landed: () => {}, pressed: () => {} };

// held() -> whether a waypoint flight waits; landed() after a flight ends on
// its pose; pressed() after a press on the canvas stopped it.
export function setFlightHooks(hooks) {
  _hooks = Object.assign({}, _hooks, hooks);
}

export function flightPose(centre, size, view, pad) {
  const angles = {
    top: [Math.PI / 2, 0.01],
    front: [Math.PI / 2, Math.PI / 2],
    right: [0, Math.PI / 2],
    iso: [Math.PI / 4, Math.PI / 3],
    bottom: [Math.PI / 2, Math.PI - 0.05],
  };
  const [alpha, beta] = angles[view] || angles.iso;
  return { alpha, beta, radius: Math.max(4, size * (pad === undefined ? 1.8 : pad)), target: { x: centre.x, y: centre.y, z: centre.z } };
}

export function boardDiagonal() {
  return boardDiag() || 150;
}

// World box of meshes: centre, 3D diagonal and the board side it lies on, or
// null without a usable mesh.
function _meshesBox(meshes) {
  const b = meshesBounds(meshes);
  if (!b || ![b.min, b.max].every((p) => [p.x, p.y, p.z].every(Number.isFinite))) return null;
  return {
    centre: { x: (b.min.x + b.max.x) / 2, y: (b.min.y + b.max.y) / 2, z: (b.min.z + b.max.z) / 2 },
    diag: Math.hypot(b.max.x - b.min.x, b.max.y - b.min.y, b.max.z - b.min.z),
    below: boundsSide(b) === 'bottom',
  };
}

// A pose of a box below the board looks through the same tilt from below.
function _fromSide(pose, box) {
  if (box.below) pose.beta = Math.PI - pose.beta;
  return pose;
}

function _meshCentre(m) {
  if (!m || typeof m.computeWorldMatrix !== 'function' || typeof m.getBoundingInfo !== 'function') return null;
  m.computeWorldMatrix(true);
  const c = m.getBoundingInfo().boundingBox.centerWorld;
  return { x: c.x, y: c.y, z: c.z };
}

// The camera pose of a focus, or null for a focus without one.
export function focusPose(focus) {
  if (!focus || typeof focus !== 'object') return null;
  const D = boardDiagonal();
  const origin = { x: 0, y: 0, z: 0 };
  switch (focus.kind) {
    case 'view':
      return flightPose(origin, D, focus.view);
    case 'silkscreen':
      // a fixed aim at a standard board's underside, whatever this board measured
      return flightPose({ x: 0, y: 0, z: -0.7 }, 0.6 * D, 'bottom', 0.8);
    case 'all':
      return flightPose(origin, D, 'iso');
    case 'component': {
      const entry = getComponentMap().get(focus.name);
      const box = entry ? _meshesBox(entry.meshes || []) : null;
      if (!box) return null;
      return _fromSide(flightPose(box.centre, Math.max(box.diag, 4), 'iso', focus.zoomTight ? 1.3 : 1.8), box);
    }
    case 'components': {
      const meshes = [];
      for (const name of Array.isArray(focus.names) ? focus.names : []) {
        const entry = getComponentMap().get(name);
        if (entry) meshes.push(...(entry.meshes || []));
      }
      const box = _meshesBox(meshes);
      if (!box) return null;
      return _fromSide(flightPose(box.centre, Math.max(box.diag, 10), 'top', focus.zoomTight ? 1.2 : 1.6), box);
    }
    case 'kindAll': {
      const meshes = [];
      const centres = [];
      for (const entry of getComponentMap().values()) {
        if (!entry || entry.kind !== focus.componentKind) continue;
        const own = entry.meshes || [];
        meshes.push(...own);
        const c = _meshCentre(own[0]);
        if (c) centres.push(c);
      }
      const box = _meshesBox(meshes);
      if (!box) return null;
      const pose = _fromSide(flightPose(box.centre, Math.max(box.diag, 8), 'iso', 1.3), box);
      if (focus.flyover && centres.length >= 6) {
        const s = Math.floor(centres.length / 6);
        const lift = box.below ? -1.5 : 1.5;
        pose.waypoints = [];
        for (let i = 0; i < 6; i++) {
          const c = centres[i * s];
          pose.waypoints.push(_fromSide(flightPose({ x: c.x, y: c.y, z: c.z + lift }, 12, 'iso', 0.9), box));
        }
      }
      return pose;
    }
    default:
      return null;
  }
}

function _cameraPose(cam) {
  return { alpha: cam.alpha, beta: cam.beta, radius: cam.radius, target: { x: cam.target.x, y: cam.target.y, z: cam.target.z } };
}

function _applyPose(cam, B, from, to, k) {
  const lerp = (a, b) => (k >= 1 ? b : a + (b - a) * k); // lands exactly on the pose
  cam.setTarget(new B.Vector3(lerp(from.target.x, to.target.x), lerp(from.target.y, to.target.y), lerp(from.target.z, to.target.z)), false, true, true);
  cam.alpha = lerp(from.alpha, to.alpha);
  cam.beta = lerp(from.beta, to.beta);
  cam.radius = lerp(from.radius, to.radius);
}

export function stopCameraFlight() {
  if (cameraFlight.current) cameraFlight.current.stop();
  cameraFlight.current = null;
}

export function stopPressWatch() {
  const w = cameraFlight.pressWatcher;
  if (w) w.canvas.removeEventListener('pointerdown', w.fn, true);
  cameraFlight.pressWatcher = null;
}

function _watchPress() {
  stopPressWatch();
  const canvas = document.querySelector('#viewer-wrap canvas');
  if (!canvas) return;
  const fn = () => {
    stopPressWatch();
    stopCameraFlight();
    _hooks.pressed();
  };
  canvas.addEventListener('pointerdown', fn, true);
  cameraFlight.pressWatcher = { canvas, fn };
}

// Runs `frame(now)` before each render until it answers false or is stopped.
export function onFrames(scene, frame) {
  const flight = { observer: null, stop() {
    if (this.observer) scene.onBeforeRenderObservable.remove(this.observer);
    this.observer = null;
  } };
  flight.observer = scene.onBeforeRenderObservable.add(() => {
    if (frame(performance.now()) === false) flight.stop();
  });
  return flight;
}

function _landed(flight) {
  if (cameraFlight.current === flight) cameraFlight.current = null;
  _hooks.landed();
}

// Flies to the pose that `poseOf` gives the focus (focusPose unless given);
// nothing without a viewer, a focus or a pose.
export function flyCameraTo(focus, poseOf) {
  const scene = currentScene();
  const cam = currentCamera();
  const B = babylon();
  if (!currentViewer() || !focus || !scene || !cam || !B) return;
  const target = (poseOf || focusPose)(focus);
  if (!target) return;
  stopCameraFlight();
  _watchPress();
  let flight;
  if (Array.isArray(target.waypoints) && target.waypoints.length) {
    const legs = target.waypoints;
    let leg = 0;
    let from = _cameraPose(cam);
    let legTime = 0;
    let last = performance.now();
    flight = onFrames(scene, (now) => {
      const dt = now - last;
      last = now;
      if (_hooks.held()) return true; // held, not advanced
      legTime += dt;
      const t = Math.min(1, legTime / _LEG_MS);
      _applyPose(cam, B, from, legs[leg], easeInOutCubic(t));
      if (t < 1) return true;
      leg++;
      if (leg >= legs.length) {
        _landed(flight);
        return false;
      }
      from = _cameraPose(cam);
      legTime = 0;
      return true;
    });
  } else {
    const from = _cameraPose(cam);
    const t0 = performance.now();
    flight = onFrames(scene, (now) => {
      const t = Math.min(1, (now - t0) / _FLIGHT_MS);
      _applyPose(cam, B, from, target, easeOutCubic(t));
      if (t < 1) return true;
      _landed(flight);
      return false;
    });
  }
  cameraFlight.current = flight;
}
