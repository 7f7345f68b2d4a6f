// ---- The scene's marking layers ----------------------------------------------------------
// One highlight layer and one glow layer per scene, and the translucent tint
// of a single mesh: the highlight's halo, the outlines of Measure and
// Inspect, and the Nets x-ray all draw with them, so they belong to the
// viewer rather than to any one of those features.

import { babylon, currentScene, requestFrame } from '../core/scene.js';
import { publishValue } from '../core/window-values.js';

// The glow layer's intensity at rest; the highlight's pulse swings around it.
export const GLOW_INTENSITY = 1.5;
const _TINT_ALPHA = 0.35;

let _highlightLayer = null; // the halo's layer, made on first use
let _highlightScene = null;
let _glowLayer = null; // made with the first highlight layer

publishValue('_highlightLayer', () => _highlightLayer, (v) => { _highlightLayer = v; });
publishValue('_glowLayer', () => _glowLayer, (v) => { _glowLayer = v; });

export function glowLayer() {
  return _glowLayer;
}

// The highlight layer as it stands, without making one.
export function highlightLayerIfMade() {
  return _highlightLayer;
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
    _glowLayer.intensity = GLOW_INTENSITY;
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

// The tint keeps a picked part readable where a halo would hide it.
export function _measureHlApply(mesh, colour) {
  try {
    mesh.overlayColor = colour;
    mesh.overlayAlpha = _TINT_ALPHA;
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
