// ---- Cable-plug fixture ------------------------------------------------------------------
// A USB-C-plug-sized box in front of a connector's mouth: a receptacle
// rotated the wrong way shows at a glance (the plug cuts into the board or
// points inwards).

import { mapSx, mapSy } from '../core/board-frame.js';
import { fetchCircuitJson } from '../core/circuit.js';
import { errorText } from '../core/format.js';
import { babylon, currentScene } from '../core/scene.js';
import { publishValue } from '../core/window-values.js';

const _cableFixtures = new Map(); // connector name -> its cable-plug fixture mesh

publishValue('_cableFixtures', () => _cableFixtures);

export function hasCableFixture(name) {
  return _cableFixtures.has(name);
}

// The way a connector's mouth faces for a body turned z degrees about Z.
export function mouthDirection(zDegrees) {
  const a = ((Number(zDegrees) || 0) * Math.PI) / 180;
  const x = -Math.sin(a);
  const y = Math.cos(a);
  let name;
  if (Math.abs(x) > 0.5) name = x > 0 ? 'east' : 'west';
  else name = y > 0 ? 'north' : 'south';
  return { x, y, name };
}

// A point of circuit.json as numbers, 0 where missing.
export function _xy(e) {
  return { x: Number(e.x) || 0, y: Number(e.y) || 0 };
}

export async function toggleCableFixture(name, _entry, on) {
  const scene = currentScene();
  const B = babylon();
  if (!scene || !B) return;
  try {
    if (!on) {
      const old = _cableFixtures.get(name);
      if (old) old.dispose(false, true);
      _cableFixtures.delete(name);
      return;
    }
    const doc = await fetchCircuitJson();
    if (!doc) {
      console.warn('[cable-fixture] circuit.json unavailable');
      return;
    }
    const source = doc.find((e) => e && e.type === 'source_component' && e.name === name);
    const pcb = source && doc.find((e) => e && e.type === 'pcb_component' && e.source_component_id === source.source_component_id);
    const cad = pcb && doc.find((e) => e && e.type === 'cad_component' && e.pcb_component_id === pcb.pcb_component_id);
    if (!cad || !cad.position) return;
    const z = cad.rotation && typeof cad.rotation.z === 'number' ? cad.rotation.z : 0;
    // board millimetres to world, like the other overlays
    const sx = mapSx();
    const sy = mapSy();
    const m = mouthDirection(z);
    const dir = { x: m.x * Math.sign(sx), y: m.y * Math.sign(sy) };
    const pos = _xy(cad.position);
    const old = _cableFixtures.get(name);
    if (old) old.dispose(false, true);
    const box = B.MeshBuilder.CreateBox('cable-fixture-' + name, { width: 8.3, height: 35, depth: 2.55 }, scene);
    box.rotation.z = Math.atan2(-dir.x, dir.y); // local +Y (the long side) along the mouth
    box.position.set(pos.x * sx + 21.5 * dir.x, pos.y * sy + 21.5 * dir.y, (Number(cad.position.z) || 0) + 1.0);
    const mat = new B.StandardMaterial('cable-fixture-mat-' + name, scene);
    mat.diffuseColor = new B.Color3(0.25, 0.28, 0.32);
    mat.emissiveColor = new B.Color3(0.1, 0.1, 0.1);
    mat.alpha = 0.85;
    box.material = mat;
    _cableFixtures.set(name, box);
  } catch (err) {
    console.warn('[cable-fixture]', errorText(err));
  }
}
