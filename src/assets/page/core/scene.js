// ---- The viewer's scene, camera and library -----------------------------------------

// The viewer draws only when something changed. Its hooks hear camera moves,
// meshes, materials, visibility, layers and animations; a change they cannot
// hear (a colour or vector edited in place) asks for the frame here.
export function requestFrame() {
  if (viewer && typeof viewer.requestFrame === 'function') viewer.requestFrame();
}

export function currentScene() {
  return viewer && viewer.getScene ? viewer.getScene() : null;
}

export function currentCamera() {
  return viewer && viewer.getCamera ? viewer.getCamera() : null;
}

// Babylon.js as the viewer library exports it, or null before it loaded.
export function babylon() {
  return typeof Velk3DViewer !== 'undefined' && Velk3DViewer && Velk3DViewer.BABYLON ? Velk3DViewer.BABYLON : null;
}
