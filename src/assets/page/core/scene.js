// ---- The viewer's scene, camera and library -----------------------------------------

import { publishValue } from './window-values.js';

let _viewer = null; // the Velk3DViewer instance, once the library loaded

export function currentViewer() {
  return _viewer;
}

export function setViewer(v) {
  _viewer = v;
}

publishValue('viewer', () => _viewer, (v) => { _viewer = v; });

// The viewer draws only when something changed. Its hooks hear camera moves,
// meshes, materials, visibility, layers and animations; a change they cannot
// hear (a colour or vector edited in place) asks for the frame here.
export function requestFrame() {
  if (_viewer && typeof _viewer.requestFrame === 'function') _viewer.requestFrame();
}

export function currentScene() {
  return _viewer && _viewer.getScene ? _viewer.getScene() : null;
}

export function currentCamera() {
  return _viewer && _viewer.getCamera ? _viewer.getCamera() : null;
}

// Babylon.js as the viewer library exports it, or null before it loaded.
export function babylon() {
  return typeof Velk3DViewer !== 'undefined' && Velk3DViewer && Velk3DViewer.BABYLON ? Velk3DViewer.BABYLON : null;
}

// A mesh drawn as an instance of another shares its source's material.
export function _isInstance(m) {
  return !!m && typeof m.getClassName === 'function' && m.getClassName() === 'InstancedMesh';
}
