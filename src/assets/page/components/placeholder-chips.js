// ---- Placeholder chip bodies -------------------------------------------------------------
// A chip of circuit.json that no GLB mesh draws gets a stand-in body: a
// package-like body with leads and a pin-1 dot from a recipe of its footprint
// text, or a plain cuboid of its footprint's size when the text names no
// known package.

import { mapSx, mapSy } from '../core/board-frame.js';
import { fetchJson } from '../core/circuit.js';
import { getComponentMap } from '../core/component-map.js';
import { has } from '../core/format.js';
import { babylon, currentScene } from '../core/scene.js';

// Placeholder chip recipes by exact footprint text; millimetres.
function _chipRecipe(bodyW, bodyH, bodyZ, sides, count, leadW, leadZ, overhang) {
  return { bodyW, bodyH, bodyZ, sides, count, leadW, leadZ, overhang, pin1: 'tl' };
}
export const CHIP_SHAPES = {
  sot23: _chipRecipe(2.9, 1.4, 1.1, 2, 3, 0.4, 0.4, 0.5),
  sot23_3: _chipRecipe(2.9, 1.4, 1.1, 2, 3, 0.4, 0.4, 0.5),
  sot23_5: _chipRecipe(2.9, 1.6, 1.1, 2, 5, 0.4, 0.4, 0.5),
  sot23_6: _chipRecipe(2.9, 1.6, 1.1, 2, 6, 0.4, 0.4, 0.5),
  'sot23-6': _chipRecipe(2.9, 1.6, 1.1, 2, 6, 0.4, 0.4, 0.5),
  soic8: _chipRecipe(4.9, 3.9, 1.5, 2, 8, 0.5, 0.5, 0.7),
  soic14: _chipRecipe(8.7, 3.9, 1.5, 2, 14, 0.5, 0.5, 0.7),
  tssop8: _chipRecipe(3.0, 3.0, 1.0, 2, 8, 0.3, 0.3, 0.5),
  lqfp32: _chipRecipe(7.0, 7.0, 1.4, 4, 32, 0.4, 0.4, 0.7),
  lqfp48: _chipRecipe(7.0, 7.0, 1.4, 4, 48, 0.27, 0.4, 0.7),
  lqfp64: _chipRecipe(10.0, 10.0, 1.4, 4, 64, 0.27, 0.4, 0.7),
  qfn20: _chipRecipe(4.0, 4.0, 0.9, 4, 20, 0.25, 0.3, 0.05),
};

// A recipe from a footprint text of a known package family, or null.
export function _inferShape(footprint, width, height) {
  const f = String(footprint || '').toLowerCase();
  const small = Math.min(width, height);
  let m = /^(?:qfn|dfn)[_-]?(\d+)/.exec(f);
  if (m) {
    const n = Number(m[1]);
    if (n < 4 || n % 4) return null;
    const s = Math.max(2, 0.75 * small);
    return _chipRecipe(s, s, 0.9, 4, n, Math.max(0.18, (0.6 * s) / n), 0.3, 0.05);
  }
  m = /^(?:lqfp|tqfp|qfp)[_-]?(\d+)/.exec(f);
  if (m) {
    const n = Number(m[1]);
    if (n < 4 || n % 4) return null;
    const s = Math.max(3, 0.55 * small);
    return _chipRecipe(s, s, 1.4, 4, n, Math.max(0.2, (0.6 * s) / n), 0.4, 0.7);
  }
  m = /^(?:soic|so)[_-]?(\d+)/.exec(f);
  if (m) {
    const n = Number(m[1]);
    if (n < 2 || n % 2) return null;
    return _chipRecipe(Math.max(3, 0.7 * width), 3.9, 1.5, 2, n, 0.5, 0.5, 0.7);
  }
  m = /^(?:tssop|ssop|msop)[_-]?(\d+)/.exec(f);
  if (m) {
    const n = Number(m[1]);
    if (n < 2 || n % 2) return null;
    return _chipRecipe(Math.max(3, 0.7 * width), 3.0, 1.0, 2, n, 0.3, 0.3, 0.5);
  }
  m = /^sot[_-]?23(?:[_-]?(\d+))?/.exec(f);
  if (m) {
    const n = m[1] ? Number(m[1]) : 3;
    return _chipRecipe(2.9, n > 3 ? 1.6 : 1.4, 1.1, 2, n, 0.4, 0.4, 0.5);
  }
  return null;
}

// Standard materials wash out under the library's very bright spot light.
function _excludeBrightLights(scene, meshes) {
  for (const light of scene.lights || []) {
    if (!(light.intensity > 100)) continue;
    for (const m of meshes) if (!light.excludedMeshes.includes(m)) light.excludedMeshes.push(m);
  }
}

function _stdMaterial(B, scene, name, diffuse, specular) {
  const mat = new B.StandardMaterial(name, scene);
  mat.diffuseColor = new B.Color3(...diffuse);
  mat.specularColor = new B.Color3(...specular);
  return mat;
}

export function _buildChipFromRecipe(library, scene, refdes, recipe, x, y, z, rotationDegrees) {
  const B = library;
  const theta = ((Number(rotationDegrees) || 0) * Math.PI) / 180;
  const cos = Math.cos(theta);
  const sin = Math.sin(theta);
  const bodyMat = _stdMaterial(B, scene, 'synth-body-' + refdes, [0.10, 0.10, 0.11], [0.18, 0.18, 0.18]);
  const leadMat = _stdMaterial(B, scene, 'synth-lead-' + refdes, [0.78, 0.78, 0.80], [0.6, 0.6, 0.6]);
  leadMat.specularPower = 96;
  const dotMat = _stdMaterial(B, scene, 'synth-pin1-' + refdes, [0.95, 0.95, 0.95], [0, 0, 0]);
  dotMat.emissiveColor = new B.Color3(0.55, 0.55, 0.55);
  const place = (mesh, lx, ly, lz) => {
    mesh.position.set(x + lx * cos - ly * sin, y + lx * sin + ly * cos, z + lz);
    mesh.rotation.z = theta;
    return mesh;
  };
  const box = (name, w, h, d, mat) => {
    const m = B.MeshBuilder.CreateBox(name, { width: w, height: h, depth: d }, scene);
    m.material = mat;
    return m;
  };
  const { bodyW, bodyH, bodyZ, count, leadW, leadZ, overhang } = recipe;
  const body = place(box('synth-' + refdes, bodyW, bodyH, bodyZ, bodyMat), 0, 0, bodyZ / 2);
  const leads = [];
  if (recipe.sides === 4) {
    const perSide = count / 4;
    const pitchX = (bodyW - leadW) / perSide;
    const pitchY = (bodyH - leadW) / perSide;
    for (let i = 0; i < perSide; i++) {
      const lx = -bodyW / 2 + leadW / 2 + i * pitchX + (pitchX - leadW) / 2;
      for (const s of [-1, 1]) {
        const lead = box('synth-lead-' + refdes + '-h-' + s + '-' + i, leadW, overhang, leadZ, leadMat);
        leads.push(place(lead, lx, s * (bodyH / 2 + overhang / 2), leadZ / 2));
      }
    }
    for (let i = 0; i < perSide; i++) {
      const ly = -bodyH / 2 + leadW / 2 + i * pitchY + (pitchY - leadW) / 2;
      for (const s of [-1, 1]) {
        const lead = box('synth-lead-' + refdes + '-v-' + s + '-' + i, overhang, leadW, leadZ, leadMat);
        leads.push(place(lead, s * (bodyW / 2 + overhang / 2), ly, leadZ / 2));
      }
    }
  } else {
    const half = count / 2;
    const perSide = Math.ceil(half);
    const pitch = bodyH / half;
    [-1, 1].forEach((s, side) => {
      for (let i = 0; i < perSide; i++) {
        const lead = box('synth-lead-' + refdes + '-' + side + '-' + i, overhang, leadW, leadZ, leadMat);
        leads.push(place(lead, s * (bodyW / 2 + overhang / 2), -bodyH / 2 + pitch / 2 + i * pitch, leadZ / 2));
      }
    });
  }
  const r = 0.08 * Math.min(bodyW, bodyH);
  const left = recipe.pin1 === 'tl' || recipe.pin1 === 'bl';
  const topSide = recipe.pin1 === 'tl' || recipe.pin1 === 'tr';
  const dot = B.MeshBuilder.CreateDisc('synth-pin1-' + refdes,
    { radius: r, tessellation: 16, sideOrientation: B.Mesh.DOUBLESIDE }, scene);
  dot.material = dotMat;
  place(dot, left ? -bodyW / 2 + 2.2 * r : bodyW / 2 - 2.2 * r, topSide ? bodyH / 2 - 2.2 * r : -bodyH / 2 + 2.2 * r, bodyZ + 0.01);
  const meshes = [body, ...leads, dot];
  _excludeBrightLights(scene, meshes);
  return meshes;
}

// Why a chip that no mesh draws gets no stand-in body, or null when it gets
// one: tscircuit places nothing for it (a template's shield headers), or its
// footprint takes in another part's place (a card edge, a header ring), where
// a body would bury the board. Its pads and holes are drawn all the same.
export function _noPlaceholderReason(rec, records) {
  if (rec.doNotPlace) return 'do_not_place';
  const inside = records.find((r) => r !== rec && Math.abs(r.x - rec.x) < rec.w / 2 && Math.abs(r.y - rec.y) < rec.h / 2);
  return inside ? 'its footprint takes in ' + inside.name : null;
}

async function _chipFootprint(name) {
  const reply = await fetchJson('chip-footprint/' + encodeURIComponent(name));
  return reply && typeof reply.footprint === 'string' ? reply.footprint : null;
}

// One stand-in body for a chip of circuit.json that no GLB mesh draws.
export async function _placeholderChip(rec, px, py, pz) {
  const B = babylon();
  const scene = currentScene();
  if (!B || !scene) return;
  const footprint = await _chipFootprint(rec.name);
  let recipe = null;
  let source = null;
  if (footprint !== null && has(CHIP_SHAPES, footprint)) {
    recipe = CHIP_SHAPES[footprint];
    source = 'shape';
  } else if (footprint) {
    recipe = _inferShape(footprint, rec.w, rec.h);
    source = 'inferred';
  }
  if (recipe) {
    const meshes = _buildChipFromRecipe(B, scene, rec.name, recipe, px, py, pz, rec.rotation);
    getComponentMap().set(rec.name, { name: rec.name, kind: 'chip', meshes, synthesised: true, source: source + ':' + footprint, promoted: false });
    console.log('[3d] ' + source + ' recipe (' + footprint + ') for "' + rec.name + '" at (' + rec.x + ',' + rec.y + ')');
    return;
  }
  const sx = Math.abs(mapSx());
  const sy = Math.abs(mapSy());
  const body = B.MeshBuilder.CreateBox('synth-' + rec.name,
    { width: Math.max(0.8, rec.w) * sx, height: Math.max(0.8, rec.h) * sy, depth: 1.0 }, scene);
  body.position.set(px, py, pz + 0.5);
  body.material = _stdMaterial(B, scene, 'synth-body-' + rec.name, [0.10, 0.10, 0.11], [0.2, 0.2, 0.2]);
  _excludeBrightLights(scene, [body]);
  getComponentMap().set(rec.name, { name: rec.name, kind: 'chip', meshes: [body], synthesised: true, source: 'cuboid', promoted: false });
  console.log('[3d] cuboid placeholder for "' + rec.name + '" at (' + rec.x + ',' + rec.y + ') (footprint='
    + (footprint || 'unknown') + ' — add to CHIP_SHAPES)');
}
