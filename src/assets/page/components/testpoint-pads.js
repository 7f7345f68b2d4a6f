// ---- Test-point pads ---------------------------------------------------------------------
// Test-point copper exists only in the baked board texture; a thin pad gives
// the test point something to pick and to recolour.

import { boardTopZ, mapSx, mapSy } from '../core/board-frame.js';
import { fetchCircuitJson } from '../core/circuit.js';
import { getComponentMap } from '../core/component-map.js';
import { babylon, currentScene } from '../core/scene.js';
import { glowLayer } from '../viewer/scene-layers.js';

let _tpPadTable = null; // promise of refdes -> pad geometry, one per model load

// A new model load reads the pads afresh.
export function forgetTestpointPads() {
  _tpPadTable = null;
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
  const name = 'synth-tp-' + refdes;
  // a rebuild replaces the pad of the previous load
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
  const top = boardTopZ();
  mesh.position.set((Number(pad.x) || 0) * sx, (Number(pad.y) || 0) * sy, top + 0.02);
  const mat = new B.StandardMaterial('synth-tp-mat-' + refdes, scene);
  mat.disableLighting = true;
  mat.emissiveColor = new B.Color3(0.92, 0.70, 0.30);
  mat.alpha = 0.5;
  mat.transparencyMode = 2;
  mat.backFaceCulling = false;
  mat.disableDepthWrite = true;
  mesh.material = mat;
  mesh.isPickable = true;
  const glow = glowLayer();
  if (glow) glow.addExcludedMesh(mesh);
  const entry = getComponentMap().get(refdes);
  if (entry) entry.meshes = [mesh];
}
