// ---- Highlight ------------------------------------------------------------------------------
// One look for "this is what is being pointed at": a pulsing teal halo around
// exactly the named components, with the camera easing to frame them.

import { _namesOfKind } from './visibility.js';
import { getComponentMap } from '../core/component-map.js';
import { errorText } from '../core/format.js';
import { ownMeshesOf } from '../core/own-meshes.js';
import { babylon, currentCamera, currentScene } from '../core/scene.js';
import { walkthroughActive } from '../core/walkthrough-flag.js';
import { publishValue } from '../core/window-values.js';
import { flyCameraTo } from '../viewer/flight.js';
import { betaFacing, boundsSide, boundsSpan, easeInOutCubic, glideCamera, meshesBounds } from '../viewer/framing.js';
import { GLOW_INTENSITY, _getHighlightLayer, glowLayer, highlightLayerIfMade } from '../viewer/scene-layers.js';

const HIGHLIGHT_TEAL = [0.35, 0.75, 0.70];
export const _pulse = { active: false, list: [], started: false, t0: 0 };
let _fitAnimation = null; // the running camera fit of a highlight, { stop() }, or null

publishValue('_fitAnimation', () => _fitAnimation, (v) => { _fitAnimation = v; });

export function highlightComponents(names) {
  const B = babylon();
  const scene = currentScene();
  if (!B || !scene) return;
  const layer = _getHighlightLayer(B, scene);
  layer.removeAllMeshes();
  _pulse.list = [];
  if (!Array.isArray(names) || !names.length) {
    _stopPulse();
    return;
  }
  const teal = new B.Color3(...HIGHLIGHT_TEAL);
  for (const name of names) {
    for (const mesh of ownMeshesOf(name)) {
      try {
        layer.addMesh(mesh, teal);
        _pulse.list.push({ mesh, base: teal });
      } catch (err) {
        console.warn('[highlight] addMesh failed for', name, mesh && mesh.name, err);
      }
    }
  }
  // the walkthrough flies the camera itself right after highlighting
  if (!walkthroughActive()) _fitCameraToSet(names);
  _startPulse();
}

// ---- camera fit ---------------------------------------------------------------------
// The viewing angle stays, except that parts on the far side of the board
// from the camera are looked at through the same tilt from their own side.
function _fitCameraToSet(names) {
  const B = babylon();
  const cam = currentCamera();
  const meshes = [];
  for (const name of names || []) {
    const entry = getComponentMap().get(name);
    if (entry) meshes.push(...entry.meshes);
  }
  const bounds = meshesBounds(meshes);
  if (!bounds || !B || !cam) return;
  const aim = new B.Vector3(bounds.mean.x, bounds.mean.y, bounds.mean.z);
  const radius = Math.max(8, 2.2 * boundsSpan(bounds));
  const beta = betaFacing(cam.beta, boundsSide(bounds));
  if (B.Vector3.Distance(cam.target, aim) <= 0.05 && Math.abs(cam.radius - radius) <= 0.05 && beta === cam.beta) return;
  if (_fitAnimation) _fitAnimation.stop();
  _fitAnimation = glideCamera(cam, aim, radius, 700, easeInOutCubic, (done) => {
    if (_fitAnimation === done) _fitAnimation = null;
  }, beta);
}

// ---- pulse ------------------------------------------------------------------------------
function _startPulse() {
  _pulse.active = true;
  const glow = glowLayer();
  if (glow) glow.isEnabled = true;
  if (_pulse.started) return;
  _pulse.started = true;
  _pulse.t0 = performance.now();
  const frame = () => {
    const layer = highlightLayerIfMade();
    if (_pulse.active && layer) {
      const t = (performance.now() - _pulse.t0) / 1000;
      const k = 0.35 + (0.65 * (1 + Math.sin(1.5 * Math.PI * t))) / 2;
      for (const { mesh, base } of _pulse.list) {
        try {
          // the layer keeps one colour per mesh; re-adding is how it takes a new one
          layer.removeMesh(mesh);
          layer.addMesh(mesh, base.scale(k));
        } catch (_) {
          // a disposed mesh drops out at the next highlight
        }
      }
      const glow = glowLayer();
      if (glow) glow.intensity = GLOW_INTENSITY * (0.5 + k);
    }
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}

function _stopPulse() {
  _pulse.active = false;
  _pulse.list = [];
  const glow = glowLayer();
  if (glow) {
    glow.intensity = GLOW_INTENSITY;
    glow.isEnabled = false;
  }
}

// ---- window API ---------------------------------------------------------------------------
export function highlightGroup(kind) {
  try {
    const names = _namesOfKind(kind);
    highlightComponents(names);
    return { ok: true, kind, count: names.length, names };
  } catch (err) {
    return { error: errorText(err) };
  }
}

export function highlightGroupWithFit(kind) {
  const result = highlightGroup(kind);
  if (result.error !== undefined || result.count === 0) return result;
  try {
    flyCameraTo({ kind: 'components', names: result.names, zoomTight: true });
  } catch (err) {
    return { error: errorText(err) };
  }
  return result;
}

export function clearHighlight() {
  try {
    highlightComponents([]);
    return { ok: true };
  } catch (err) {
    return { error: errorText(err) };
  }
}

// How many components of each kind the map holds.
export function kindCensus() {
  try {
    const map = getComponentMap();
    if (!map) return { error: 'componentMap not ready' };
    const kinds = {};
    for (const entry of map.values()) {
      const k = entry && entry.kind;
      kinds[k] = (kinds[k] || 0) + 1;
    }
    return { kinds };
  } catch (err) {
    return { error: errorText(err) };
  }
}
