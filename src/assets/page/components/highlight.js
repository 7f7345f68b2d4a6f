// ---- Highlight ------------------------------------------------------------------------------
// One look for "this is what is being pointed at": a pulsing teal halo around
// exactly the named components, with the camera easing to frame them.

import { _isInstance, _namesOfKind, _promoteComponent } from './visibility.js';
import { getComponentMap } from '../core/component-map.js';
import { errorText } from '../core/format.js';
import { babylon, currentCamera, currentScene, requestFrame } from '../core/scene.js';
import { publishValue } from '../core/window-values.js';
import { flyCameraTo } from '../viewer/flight.js';

const HIGHLIGHT_TEAL = [0.35, 0.75, 0.70];
let _highlightLayer = null; // the halo's layer, made on first highlight
let _highlightScene = null;
const _GLOW_INTENSITY = 1.5;
export const _pulse = { active: false, list: [], started: false, t0: 0 };
let _glowLayer = null; // the glow layer of highlights and the Nets x-ray, made with the halo's
let _fitAnimation = null; // the running camera fit of a highlight, { stop() }, or null
// Whether the walkthrough player runs: the player sets it; a highlight leaves
// the camera to the player's flights then, and the Nets panel stays hidden.
let _wtActive = false;

publishValue('_highlightLayer', () => _highlightLayer, (v) => { _highlightLayer = v; });
publishValue('_glowLayer', () => _glowLayer, (v) => { _glowLayer = v; });
publishValue('_fitAnimation', () => _fitAnimation, (v) => { _fitAnimation = v; });
publishValue('_wtActive', () => _wtActive, (v) => { _wtActive = v; });

export function glowLayer() {
  return _glowLayer;
}

export function walkthroughActive() {
  return _wtActive;
}

export function setWalkthroughActive(active) {
  _wtActive = active;
}

export function _getHighlightLayer(library, scene) {
  if (_highlightLayer && _highlightScene === scene) return _highlightLayer;
  const B = library;
  const layer = new B.HighlightLayer('brixel-hl', scene, { mainTextureRatio: 1.0 });
  layer.blurHorizontalSize = 8;
  layer.blurVerticalSize = 8;
  layer.innerGlow = true;
  layer.outerGlow = true;
  if ('maxBlurIntensity' in layer) layer.maxBlurIntensity = 3.0;
  _highlightLayer = layer;
  _highlightScene = scene;
  if (B.GlowLayer && !_glowLayer) {
    _glowLayer = new B.GlowLayer('brixel-glow', scene, { mainTextureRatio: 1.0, blurKernelSize: 64 });
    _glowLayer.intensity = _GLOW_INTENSITY;
    // idle until something is highlighted: it redraws every emissive mesh each frame
    _glowLayer.isEnabled = false;
    // test-point pads are emissive and would bloom
    for (const m of scene.meshes) if (String(m.name).startsWith('synth-tp-')) _glowLayer.addExcludedMesh(m);
  }
  return layer;
}

export function getHighlightLayer() {
  const B = babylon();
  const scene = currentScene();
  return B && scene ? _getHighlightLayer(B, scene) : null;
}

export function _measureHlApply(mesh, colour) {
  try {
    mesh.overlayColor = colour;
    mesh.overlayAlpha = 0.35;
    mesh.renderOverlay = true;
    requestFrame();
  } catch (_) {
    // an outline is decoration
  }
}

export function _measureHlClear(mesh) {
  try {
    mesh.renderOverlay = false;
    requestFrame();
  } catch (_) {
    // an outline is decoration
  }
}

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
    const entry = getComponentMap().get(name);
    if (!entry) continue;
    try {
      _promoteComponent(name); // so the halo cannot bleed to sibling instances
    } catch (_) {
      // highlight what there is
    }
    for (const mesh of entry.meshes) {
      if (_isInstance(mesh)) continue;
      try {
        layer.addMesh(mesh, teal);
        _pulse.list.push({ mesh, base: teal });
      } catch (err) {
        console.warn('[highlight] addMesh failed for', name, mesh && mesh.name, err);
      }
    }
  }
  // the walkthrough flies the camera itself right after highlighting
  if (!_wtActive) _fitCameraToSet(names);
  _startPulse();
}

// ---- camera fit ---------------------------------------------------------------------
function _fitCameraToSet(names) {
  const B = babylon();
  const cam = currentCamera();
  let n = 0;
  let sx = 0;
  let sy = 0;
  let sz = 0;
  const lo = [Infinity, Infinity, Infinity];
  const hi = [-Infinity, -Infinity, -Infinity];
  for (const name of names || []) {
    const entry = getComponentMap().get(name);
    if (!entry) continue;
    for (const m of entry.meshes) {
      if (!m || typeof m.computeWorldMatrix !== 'function') continue;
      m.computeWorldMatrix(true);
      const bb = m.getBoundingInfo().boundingBox;
      sx += bb.centerWorld.x;
      sy += bb.centerWorld.y;
      sz += bb.centerWorld.z;
      n++;
      ['x', 'y', 'z'].forEach((k, i) => {
        lo[i] = Math.min(lo[i], bb.minimumWorld[k]);
        hi[i] = Math.max(hi[i], bb.maximumWorld[k]);
      });
    }
  }
  if (!n || !B || !cam) return;
  const aim = new B.Vector3(sx / n, sy / n, sz / n);
  const span = Math.max(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]);
  const radius = Math.max(8, 2.2 * span);
  if (B.Vector3.Distance(cam.target, aim) <= 0.05 && Math.abs(cam.radius - radius) <= 0.05) return;
  if (_fitAnimation) _fitAnimation.stop();
  const from = cam.target.clone();
  const r0 = cam.radius;
  const t0 = performance.now();
  const anim = { stopped: false, stop() { this.stopped = true; } };
  _fitAnimation = anim;
  const step = () => {
    if (anim.stopped) return;
    const t = Math.min(1, (performance.now() - t0) / 700);
    const k = t < 0.5 ? 4 * t * t * t : 1 - Math.pow(2 - 2 * t, 3) / 2;
    // alpha and beta stay: the user keeps the viewing angle
    cam.setTarget(B.Vector3.Lerp(from, aim, k), false, true, true);
    cam.radius = r0 + (radius - r0) * k;
    if (t < 1) requestAnimationFrame(step);
    else if (_fitAnimation === anim) _fitAnimation = null;
  };
  requestAnimationFrame(step);
}

// ---- pulse ------------------------------------------------------------------------------
function _startPulse() {
  _pulse.active = true;
  if (_glowLayer) _glowLayer.isEnabled = true;
  if (_pulse.started) return;
  _pulse.started = true;
  _pulse.t0 = performance.now();
  const frame = () => {
    if (_pulse.active && _highlightLayer) {
      const t = (performance.now() - _pulse.t0) / 1000;
      const k = 0.35 + (0.65 * (1 + Math.sin(1.5 * Math.PI * t))) / 2;
      for (const { mesh, base } of _pulse.list) {
        try {
          // the layer keeps one colour per mesh; re-adding is how it takes a new one
          _highlightLayer.removeMesh(mesh);
          _highlightLayer.addMesh(mesh, base.scale(k));
        } catch (_) {
          // a disposed mesh drops out at the next highlight
        }
      }
      if (_glowLayer) _glowLayer.intensity = _GLOW_INTENSITY * (0.5 + k);
    }
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}

function _stopPulse() {
  _pulse.active = false;
  _pulse.list = [];
  if (_glowLayer) {
    _glowLayer.intensity = _GLOW_INTENSITY;
    _glowLayer.isEnabled = false;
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
