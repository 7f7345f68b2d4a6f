// ---- Test-point pads ---------------------------------------------------------------------
// Test-point copper exists only in the baked board texture; a thin pad on the
// pad's own side of the board gives the test point something to pick and to
// recolour.

import { boardBottomZ, boardTopZ, mapSx, mapSy } from '../core/board-frame.js';
import { fetchCircuitJson } from '../core/circuit.js';
import { getComponentMap } from '../core/component-map.js';
import { babylon, currentScene } from '../core/scene.js';
import { glowLayer } from '../viewer/scene-layers.js';

let _tpPadTable = null; // promise of refdes -> pad geometry, one per model load
const _PAD_PREFIX = 'synth-tp-';
const _PAD_GOLD = [0.92, 0.70, 0.30];
// A hidden pad covers the baked pad under it in the colour the lit board
// shows its solder mask in on that face (the lights shine from above).
const _PAD_COVER = { top: [0.30, 0.50, 0.40], bottom: [0.20, 0.38, 0.28] };

// A new model load reads the pads afresh and drops those of the last load,
// so a test point the rebuild moved or removed leaves no pad behind.
export function forgetTestpointPads() {
  _tpPadTable = null;
  const scene = currentScene();
  if (!scene) return;
  for (const m of scene.meshes.filter(isTestpointPad)) m.dispose(false, true);
}

export function isTestpointPad(mesh) {
  return !!mesh && String(mesh.name || '').startsWith(_PAD_PREFIX);
}

// The pad's look, shown or hidden. Its material draws without lighting, so
// the emissive colour is the colour it shows. Shown: translucent gold over
// the baked pad, writing no depth so the two never fight. Hidden: opaque
// board green that covers the baked pad too.
export function setTestpointPadLook(mesh, visible) {
  const B = babylon();
  const mat = mesh && mesh.material;
  if (!B || !mat) return;
  mat.disableLighting = true;
  const below = mesh.position.z < (boardTopZ() + boardBottomZ()) / 2;
  mat.emissiveColor = new B.Color3(...(visible ? _PAD_GOLD : _PAD_COVER[below ? 'bottom' : 'top']));
  mat.alpha = visible ? 0.5 : 1.0;
  mat.transparencyMode = visible ? 2 : 0;
  mat.disableDepthWrite = visible;
  mesh.isPickable = true;
}

async function _readTestpointPads() {
  const doc = await fetchCircuitJson();
  const table = new Map();
  if (!doc) return table;
  const names = new Map();
  for (const e of doc) if (e && e.type === 'source_component') names.set(e.source_component_id, e.name);
  const owners = new Map();
  for (const e of doc) if (e && e.type === 'pcb_component') owners.set(e.pcb_component_id, names.get(e.source_component_id));
  for (const e of doc) {
    if (!e || e.type !== 'pcb_smtpad') continue;
    const refdes = owners.get(e.pcb_component_id);
    if (typeof refdes !== 'string') continue;
    table.set(refdes, { shape: e.shape, radius: e.radius, width: e.width, height: e.height, x: e.x, y: e.y, layer: e.layer });
  }
  return table;
}

export async function _synthTestpointPad(refdes) {
  const B = babylon();
  const scene = currentScene();
  if (!B || !scene) return;
  if (!_tpPadTable) _tpPadTable = _readTestpointPads();
  const pad = (await _tpPadTable).get(refdes);
  if (!pad) {
    console.warn('[testpoint synth] no smtpad for', refdes);
    return;
  }
  const name = _PAD_PREFIX + refdes;
  // a second synthesis in one load replaces the first pad
  for (const old of scene.meshes.filter((m) => m.name === name)) old.dispose(false, true);
  let mesh;
  if (pad.shape === 'circle' && typeof pad.radius === 'number') {
    mesh = B.MeshBuilder.CreateCylinder(name, { diameter: 2 * pad.radius * 1.05, height: 0.015, tessellation: 32 }, scene);
    mesh.rotation.x = Math.PI / 2;
  } else if (pad.shape === 'rect' || pad.shape === 'rectangle') {
    mesh = B.MeshBuilder.CreateBox(name, { width: (pad.width || 1) * 1.05, height: (pad.height || 1) * 1.05, depth: 0.015 }, scene);
  } else {
    mesh = B.MeshBuilder.CreateBox(name, { width: 0.84, height: 0.84, depth: 0.015 }, scene);
  }
  const sx = mapSx();
  const sy = mapSy();
  const z = pad.layer === 'bottom' ? boardBottomZ() - 0.02 : boardTopZ() + 0.02;
  mesh.position.set((Number(pad.x) || 0) * sx, (Number(pad.y) || 0) * sy, z);
  const mat = new B.StandardMaterial('synth-tp-mat-' + refdes, scene);
  mat.backFaceCulling = false;
  mesh.material = mat;
  setTestpointPadLook(mesh, true);
  const glow = glowLayer();
  if (glow) glow.addExcludedMesh(mesh);
  const entry = getComponentMap().get(refdes);
  if (entry) entry.meshes = [mesh];
}
