// ---- Measure: scene helpers ----------------------------------------------------------------
// Measure's meshes and where the scene shows a point: marker spheres and
// tubes, the picked mesh's vertices and edges in world space, snap dots, a
// feature's place in the world, and a world point in the 3D panel's pixels
// for the HUD's labels.

import { featureSurfaceZ, overlayMaterial, overlayMesh, overlayTube } from '../feature-table.js';
import { mapSx, mapSy } from '../../core/board-frame.js';
import { babylon, currentCamera, currentScene } from '../../core/scene.js';
import { nearestTriangleEdge, nearestVertex, snapDotPoints } from './geometry.js';
import { MEASURE_HOVER, _measure } from './state.js';

const SNAP_DOTS = 40; // snap dots shown at the most

export function _measureSphere(name, diameter, pos, rgb, alpha) {
  const m = babylon().MeshBuilder.CreateSphere(name, { diameter, segments: 12 }, currentScene());
  m.position.copyFrom(pos);
  return overlayMesh(m, overlayMaterial(name, rgb, alpha));
}

export function _measureTube(name, a, b, radius, sides, rgb, alpha) {
  const m = overlayTube(name, [a, b], radius, sides, rgb, alpha);
  m.alwaysSelectAsActiveMesh = true;
  return m;
}

export function _removeBeforeRender(observer) {
  const scene = currentScene();
  try {
    if (observer && scene) scene.onBeforeRenderObservable.remove(observer);
  } catch (_) {
    // gone with its scene
  }
}

function _worldVertices(mesh) {
  const B = babylon();
  if (!B || typeof mesh.getVerticesData !== 'function') return null;
  // the position kind by name: the library does not export VertexBuffer
  const data = mesh.getVerticesData('position');
  if (!data || !data.length) return null;
  const wm = mesh.computeWorldMatrix(true);
  const out = [];
  for (let i = 0; i + 2 < data.length; i += 3) {
    out.push(B.Vector3.TransformCoordinates(new B.Vector3(data[i], data[i + 1], data[i + 2]), wm));
  }
  return out;
}

export function _snappedPoint(mesh, point) {
  const best = nearestVertex(_worldVertices(mesh) || [], point, 2);
  return best ? best.clone() : point.clone();
}

export function _nearestEdge(mesh, point) {
  const verts = _worldVertices(mesh);
  const indices = typeof mesh.getIndices === 'function' ? mesh.getIndices() : null;
  if (!verts || !indices || !indices.length) return null;
  const best = nearestTriangleEdge(verts, indices, point);
  return best && { a: best.a.clone(), b: best.b.clone(), length: best.length };
}

export function _placeSnapDots(mesh, point) {
  const B = babylon();
  const scene = currentScene();
  if (!_measure.snapDots) {
    const mat = overlayMaterial('snapDot', MEASURE_HOVER, 0.9);
    _measure.snapDots = [];
    for (let i = 0; i < SNAP_DOTS; i++) {
      const dot = B.MeshBuilder.CreateSphere('snapDot' + i, { diameter: 0.6, segments: 6 }, scene);
      overlayMesh(dot, mat);
      dot.setEnabled(false);
      _measure.snapDots.push(dot);
    }
  }
  const spots = snapDotPoints(_worldVertices(mesh) || [], point, 8, SNAP_DOTS);
  spots.forEach((v, i) => {
    _measure.snapDots[i].position.copyFrom(v);
    _measure.snapDots[i].setEnabled(true);
  });
  for (let i = spots.length; i < SNAP_DOTS; i++) _measure.snapDots[i].setEnabled(false);
}

export function _hideSnapDots() {
  for (const dot of _measure.snapDots || []) {
    try {
      dot.setEnabled(false);
    } catch (_) {
      // gone with its scene
    }
  }
}

export function _featureWorldPos(f) {
  const B = babylon();
  return new B.Vector3(f.x * mapSx(), f.y * mapSy(), featureSurfaceZ(f));
}

function _identityMatrix() {
  const B = babylon();
  const scene = currentScene();
  if (!_measure.identity || _measure.identity.isDisposed()) {
    const box = B.MeshBuilder.CreateBox('_identityMatrixHolder', { size: 0.0001 }, scene);
    box.isVisible = false;
    box.isPickable = false;
    box.setEnabled(false);
    _measure.identity = box;
  }
  return _measure.identity.computeWorldMatrix(true);
}

// A world point in the 3D panel's CSS pixels, or null.
export function _measureScreen(pos) {
  const B = babylon();
  const scene = currentScene();
  const cam = currentCamera();
  if (!B || !scene || !cam) return null;
  const engine = scene.getEngine();
  const canvas = engine.getRenderingCanvas();
  const panel = document.getElementById('panel-3d');
  if (!canvas || !panel) return null;
  const w = engine.getRenderWidth();
  const h = engine.getRenderHeight();
  const p = B.Vector3.Project(pos, _identityMatrix(), scene.getTransformMatrix(), cam.viewport.toGlobal(w, h));
  const rect = canvas.getBoundingClientRect();
  const host = panel.getBoundingClientRect();
  return { x: rect.left - host.left + (p.x * rect.width) / w, y: rect.top - host.top + (p.y * rect.height) / h };
}

export function _placeHud(el, at) {
  if (!el || !at) return;
  el.style.left = Math.round(at.x) + 'px';
  el.style.top = Math.round(at.y) + 'px';
}
