// ---- Component model ------------------------------------------------------------------
// tscircuit's GLB names its meshes after nothing useful and carries no link to
// the board's components, so after every model load the page matches mesh
// positions against the pcb_component placements of circuit.json, classifies
// each component, builds stand-in bodies for chips the GLB lacks, and
// publishes the board-millimetre to world mapping.

import { componentsChanged } from './changes.js';
import { boardTopZ, mapSx, mapSy, setBoardMapping, setBoardSurfaces } from '../core/board-frame.js';
import { postComponentList } from '../core/bridge.js';
import { fetchCircuitJson, fetchJson } from '../core/circuit.js';
import { getComponentMap } from '../core/component-map.js';
import { has, num } from '../core/format.js';
import { babylon, currentScene } from '../core/scene.js';
import { buildPcbFeatureTable, setFeatureTable } from '../tools/feature-table.js';
import { onModelLoaded } from '../viewer/host.js';
import { glowLayer } from '../viewer/scene-layers.js';

const _FTYPE_TO_KIND = {
  simple_chip: 'chip',
  simple_capacitor: 'capacitor',
  simple_resistor: 'resistor',
  simple_inductor: 'inductor',
  simple_crystal: 'crystal',
  simple_diode: 'diode',
  simple_led: 'led',
  simple_transistor: 'transistor',
  simple_mosfet: 'transistor',
  simple_connector: 'connector',
  // <pinheader> builds as simple_pin_header; it is a connector like any other
  simple_pin_header: 'connector',
  simple_power: 'power',
  simple_ground: 'power',
  simple_testpoint: 'testpoint',
  simple_test_point: 'testpoint',
};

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

// The kinds of the 3D view, the Components panel and the command line's kind
// options; the Parts tab groups by its own rules (partsKind in panels/parts.js).
export function classifyComponent(name, ftype) {
  const n = String(name === undefined || name === null ? '' : name);
  if (/^tp/i.test(n)) return 'testpoint';
  if (/^mc/i.test(n)) return 'contact';
  if (/^mp\d+$/i.test(n)) return 'machine_pin';
  const f = typeof ftype === 'string' ? ftype : '';
  if (has(_FTYPE_TO_KIND, f)) return _FTYPE_TO_KIND[f];
  if (f) {
    console.warn('[classify] unknown ftype "' + f + '" for ' + n + ' — add mapping to _FTYPE_TO_KIND in shell.html, '
      + "or the component won't appear in Components HUD groups or kind-based walkthrough highlights.");
  }
  return 'misc';
}

// The PCB component records and the board's size, from one read of circuit.json.
async function fetchPcbComponents() {
  const doc = await fetchCircuitJson();
  if (!doc) return { records: [], boardSize: null };
  const sources = new Map();
  let board = null;
  for (const e of doc) {
    if (e && e.type === 'source_component' && e.source_component_id !== undefined) sources.set(e.source_component_id, e);
    if (e && e.type === 'pcb_board') board = e;
  }
  const records = [];
  for (const e of doc) {
    if (!e || e.type !== 'pcb_component') continue;
    const src = sources.get(e.source_component_id);
    const name = src && typeof src.name === 'string' && src.name ? src.name : '?';
    const ftype = src && typeof src.ftype === 'string' ? src.ftype : '';
    const center = e.center && typeof e.center === 'object' ? e.center : {};
    records.push({
      name,
      kind: classifyComponent(name, ftype),
      ftype,
      x: num(center.x),
      y: num(center.y),
      w: num(e.width) || 1,
      h: num(e.height) || 1,
      rotation: num(e.rotation) || 0,
    });
  }
  const boardSize = board ? { width: num(board.width), height: num(board.height) } : null;
  return { records, boardSize };
}

// ---- enumeration -----------------------------------------------------------------
const _NOT_CANDIDATES = ['shadowGround', '__root__', 'BackgroundHelper', 'BackgroundSkybox', 'arcRotateIndicatorSphere',
  '_identityMatrixHolder'];
// The page's own tools in the scene: never parts of the board.
const _PAGE_TOOL_MESHES = ['axisX', 'axisY', 'axisZ'];
// The Nets copper and the vector board surface stay through a model load.
const _PAGE_OVERLAY_MESH = /^(netTrace-|netVia-|netPad-|plate(Top|Bot|Sleeve|Orphan)|silk(Top|Bot)_merged$|silkTube$|maskBody(Top|Bot)$|pad$|holeRing$)/;

function _isCandidateName(name) {
  if (!name || _NOT_CANDIDATES.includes(name) || _PAGE_TOOL_MESHES.includes(name) || _PAGE_OVERLAY_MESH.test(name)) return false;
  const low = name.toLowerCase();
  if (['viewcube', 'indicator', 'background', 'skybox'].some((s) => low.includes(s))) return false;
  if (['snapdot', 'measure', 'feat', 'cable-fixture-'].some((s) => low.startsWith(s))) return false;
  return true;
}

function _hasVertices(m) {
  try {
    return typeof m.getTotalVertices === 'function' && m.getTotalVertices() > 0;
  } catch (_) {
    return false;
  }
}

function _worldBox(m) {
  m.computeWorldMatrix(true);
  const bb = m.getBoundingInfo().boundingBox;
  const lo = bb.minimumWorld;
  const hi = bb.maximumWorld;
  return {
    mesh: m,
    cx: (lo.x + hi.x) / 2,
    cy: (lo.y + hi.y) / 2,
    w: hi.x - lo.x,
    h: hi.y - lo.y,
    depth: hi.z - lo.z,
    minZ: lo.z,
    maxZ: hi.z,
  };
}

function _boardLike(b) {
  if (!(b.depth < 10) || !(b.w >= 2) || !(b.h >= 2)) return false;
  return Math.max(b.w, b.h) / Math.min(b.w, b.h) <= 5;
}

export function _isConnectorName(name) {
  return /^j[0-9_]/i.test(name);
}

// Mean distance from the probes' mapped centres to the nearest candidate.
function _orientationError(probes, candidates, sx, sy) {
  let sum = 0;
  for (const p of probes) {
    const px = sx * p.sx;
    const py = sy * p.sy;
    let best = Infinity;
    for (const c of candidates) best = Math.min(best, Math.hypot(c.cx - px, c.cy - py));
    sum += best;
  }
  return sum / probes.length;
}

// Where a record reaches: its world centre, the size cap of what it may
// claim and how far from its centre.
function _claimZone(rec, sx, sy, scale) {
  const hw = Math.max(rec.sw, 0.1) / 2;
  const hh = Math.max(rec.sh, 0.1) / 2;
  const connector = _isConnectorName(rec.name);
  const floor = connector ? 4.5 : 1.5;
  return {
    x: sx * rec.sx,
    y: sy * rec.sy,
    capW: connector ? 20 : 6 * hw,
    capH: connector ? 20 : 6 * hh,
    reachX: Math.max(1.5 * hw, floor * scale),
    reachY: Math.max(1.5 * hh, floor * scale),
  };
}

// Records claim by ascending footprint area, so small parts come before the
// larger ones whose boxes may cover them. A candidate in reach of several
// goes to the one whose centre is nearest (the earlier on a tie): parts
// packed closer than the reach keep their own meshes.
function _claimGroups(records, candidates, sx, sy, scale) {
  const order = records.slice().sort((a, b) => Math.max(0.01, a.sw * a.sh) - Math.max(0.01, b.sw * b.sh));
  const zones = order.map((rec) => _claimZone(rec, sx, sy, scale));
  const owner = new Map();
  for (const c of candidates) {
    let best = -1;
    let bestDist = Infinity;
    zones.forEach((z, i) => {
      if (!(c.w <= z.capW) || !(c.h <= z.capH)) return;
      if (!(Math.abs(c.cx - z.x) <= z.reachX) || !(Math.abs(c.cy - z.y) <= z.reachY)) return;
      const dist = Math.hypot(c.cx - z.x, c.cy - z.y);
      if (dist < bestDist) {
        best = i;
        bestDist = dist;
      }
    });
    if (best >= 0) owner.set(c, best);
  }
  const groups = new Map();
  order.forEach((rec, i) => {
    const mine = candidates.filter((c) => owner.get(c) === i);
    if (mine.length) groups.set(rec.name, mine.map((c) => c.mesh));
  });
  return { groups, claimed: new Set(owner.keys()) };
}

// The board's surfaces: the largest flat, board-shaped mesh.
function _measureBoardSurfaces(scene) {
  let best = null;
  const boards = [];
  for (const m of scene.meshes) {
    if (!_hasVertices(m)) continue;
    const low = String(m.name || '').toLowerCase();
    if (['skybox', 'ground', 'background', 'viewcube', 'indicator'].some((s) => low.includes(s))) continue;
    if (['snapdot', 'measure', 'feat'].some((s) => low.startsWith(s)) || _PAGE_OVERLAY_MESH.test(m.name)) continue;
    const b = _worldBox(m);
    if (!_boardLike(b)) continue;
    boards.push(b);
    if (!best || b.w * b.h > best.w * best.h) best = b;
  }
  if (!best) return;
  // tscircuit splits the board into a flat top, a flat bottom and the edge
  // band, all of one outline: the surfaces span all of them.
  let minZ = best.minZ;
  let maxZ = best.maxZ;
  for (const b of boards) {
    const same = Math.abs(b.w - best.w) <= 0.01 * best.w && Math.abs(b.h - best.h) <= 0.01 * best.h
      && Math.abs(b.cx - best.cx) <= 0.05 && Math.abs(b.cy - best.cy) <= 0.05;
    if (!same) continue;
    minZ = Math.min(minZ, b.minZ);
    maxZ = Math.max(maxZ, b.maxZ);
  }
  best.minZ = minZ;
  best.maxZ = maxZ;
  const diag = Math.hypot(best.w, best.h);
  setBoardSurfaces(best.minZ, best.maxZ, diag);
  console.log('[3d] board z range: ' + best.minZ.toFixed(3) + ' .. ' + best.maxZ.toFixed(3) + ' (area '
    + (best.w * best.h).toFixed(0) + ' mm², diag ' + diag.toFixed(1) + ' mm)');
}

// World units per board millimetre: the board substrate's extent against the
// pcb_board's size. The parts can't tell it: the one farthest out may have no
// mesh, or a body off its footprint. tscircuit's GLBs are in millimetres, so 1
// whenever either size is unknown.
export function _modelScale(board, boardSize) {
  const width = boardSize ? num(boardSize.width, 0) : 0;
  const height = boardSize ? num(boardSize.height, 0) : 0;
  if (!board || !(width > 0) || !(height > 0)) return 1;
  const scale = (board.w / width + board.h / height) / 2;
  return Number.isFinite(scale) && scale > 0 ? scale : 1;
}

const _SIGN_PAIRS = [[1, 1], [1, -1], [-1, 1], [-1, -1]];

// The mapping of one load, from the PCB records and the candidates' world
// boxes: the board substrate, the scale, the orientation and the groups the
// records claim (by name, in claim order).
export function _mapMeshes(records, boxes, boardSize) {
  let board = null;
  for (const c of boxes) if (_boardLike(c) && (!board || c.w * c.h > board.w * board.h)) board = c;
  const candidates = boxes.filter((c) => c !== board);

  const scale = _modelScale(board, boardSize);
  for (const r of records) {
    r.sx = r.x * scale;
    r.sy = r.y * scale;
    r.sw = r.w * scale;
    r.sh = r.h * scale;
  }

  const pins = records.filter((r) => /^MP\d+$/.test(r.name));
  const probes = pins.length >= 2 ? pins : records.slice(0, 8);
  let [signX, signY] = _SIGN_PAIRS[0];
  let bestErr = _orientationError(probes, candidates, signX, signY);
  for (const [sx, sy] of _SIGN_PAIRS.slice(1)) {
    const err = _orientationError(probes, candidates, sx, sy);
    if (err < bestErr) {
      bestErr = err;
      signX = sx;
      signY = sy;
    }
  }

  const { groups, claimed } = _claimGroups(records, candidates, signX, signY, scale);
  const boardMeshes = [];
  if (board) boardMeshes.push(board.mesh);
  for (const c of candidates) if (!claimed.has(c)) boardMeshes.push(c.mesh);
  if (boardMeshes.length) groups.set('Board', boardMeshes);
  return { scale, signX, signY, groups, boardMeshes };
}

export async function enumerateComponents() {
  const scene = currentScene();
  if (!scene) return;
  const { records, boardSize } = await fetchPcbComponents();
  getComponentMap().clear();
  _tpPadTable = null;
  const all = [];
  for (const m of scene.meshes) {
    if (!_isCandidateName(m.name) || !_hasVertices(m)) continue;
    all.push(_worldBox(m));
  }
  if (!records.length || !all.length) {
    componentsChanged();
    return;
  }

  const { scale, signX, signY, groups, boardMeshes } = _mapMeshes(records, all, boardSize);
  const kindOf = new Map(records.map((r) => [r.name, r.kind]));
  for (const [name, meshes] of groups) {
    const kind = name === 'Board' ? 'board' : kindOf.get(name) || 'misc';
    getComponentMap().set(name, { name, kind, meshes, promoted: false });
    if (kind === 'testpoint') {
      for (const m of meshes) m.setEnabled(false);
      _synthTestpointPad(name).catch((err) => console.warn('[testpoint synth] failed for', name, err));
    }
  }
  const named = groups.size - (groups.has('Board') ? 1 : 0);
  console.log('[3d] mapping: sx=' + signX + ' sy=' + signY + ' scale=' + scale.toFixed(3) + ' named=' + named + '/'
    + records.length + ' board=' + boardMeshes.length);
  setBoardMapping(signX * scale, signY * scale);
  _measureBoardSurfaces(scene);

  if (babylon()) {
    const top = boardTopZ();
    const pending = [];
    for (const rec of records) {
      if (getComponentMap().has(rec.name) || rec.kind !== 'chip') continue;
      pending.push(_placeholderChip(rec, rec.x * mapSx(), rec.y * mapSy(), top)
        .catch((err) => console.warn('[3d] placeholder for "' + rec.name + '" failed:', err)));
    }
    await Promise.all(pending);
  }

  componentsChanged();
  postComponentList();
  _startFeatureTable();
}

// Every model load waits for the enumeration before it counts as done.
export function wireComponentModel() {
  onModelLoaded(enumerateComponents);
}

function _startFeatureTable() {
  Promise.resolve()
    .then(() => buildPcbFeatureTable())
    .then((features) => features || [], () => [])
    .then((features) => {
      setFeatureTable(features);
      console.log('[3d] smart features: ' + features.length);
    });
}

// ---- placeholder chip bodies --------------------------------------------------------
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

// ---- test-point pads -----------------------------------------------------------------
// Test-point copper exists only in the baked board texture; a thin pad gives
// the test point something to pick and to recolour.
let _tpPadTable = null; // promise of refdes -> pad geometry, one per model load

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

async function _synthTestpointPad(refdes) {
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
