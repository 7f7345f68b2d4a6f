// ---- Component model ------------------------------------------------------------------
// tscircuit's GLB names its meshes after nothing useful and carries no link to
// the board's components, so after every model load the page matches mesh
// positions against the pcb_component placements of circuit.json, classifies
// each component, has stand-in bodies built for chips the GLB lacks and pads
// for test points, and publishes the board-millimetre to world mapping.

import { componentsChanged } from './changes.js';
import { _mapMeshes } from './mesh-matching.js';
import { _noPlaceholderReason, _placeholderChip } from './placeholder-chips.js';
import { _synthTestpointPad, forgetTestpointPads } from './testpoint-pads.js';
import { boardTopZ, mapSx, mapSy, setBoardMapping, setBoardSurfaces } from '../core/board-frame.js';
import { setBoardMeshes } from '../core/board-meshes.js';
import { postComponentList } from '../core/bridge.js';
import { fetchCircuitJson } from '../core/circuit.js';
import { getComponentMap } from '../core/component-map.js';
import { has, num } from '../core/format.js';
import { pcbBoardOf } from '../core/pcb-board.js';
import { babylon, currentScene } from '../core/scene.js';
import { buildPcbFeatureTable, setFeatureTable } from '../tools/feature-table.js';
import { onModelLoaded } from '../viewer/host.js';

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

// The kinds of the 3D view, the Components panel and the command line's kind
// options; the Parts tab groups by its own rules (partsKind in panels/parts.js).
// tscircuit builds test points, contacts and machine pins as simple_chip, so
// their designators win over the ftype, but only as the bare prefix and a
// number: a longer word (MCU1, TP_LINE) goes by its ftype.
const _NAME_KINDS = [[/^tp\d+$/i, 'testpoint'], [/^mc\d+$/i, 'contact'], [/^mp\d+$/i, 'machine_pin']];

export function classifyComponent(name, ftype) {
  const n = String(name === undefined || name === null ? '' : name);
  for (const [pattern, kind] of _NAME_KINDS) if (pattern.test(n)) return kind;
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
  for (const e of doc) {
    if (e && e.type === 'source_component' && e.source_component_id !== undefined) sources.set(e.source_component_id, e);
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
      // tscircuit places no body for it (a template's headers or card edge)
      doNotPlace: e.do_not_place === true,
    });
  }
  const board = pcbBoardOf(doc);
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

// The component names a mesh carries: tscircuit names each part's node after
// the part, its primitives "<name>_primitive<i>" below it.
function _carriedNames(m) {
  const names = [String(m.name).replace(/_primitive\d+$/, '')];
  const parent = m.parent && typeof m.parent.name === 'string' ? m.parent.name : '';
  if (parent && parent !== '__root__' && parent !== names[0]) names.push(parent);
  return names;
}

function _worldBox(m) {
  m.computeWorldMatrix(true);
  const bb = m.getBoundingInfo().boundingBox;
  const lo = bb.minimumWorld;
  const hi = bb.maximumWorld;
  return {
    mesh: m,
    names: _carriedNames(m),
    cx: (lo.x + hi.x) / 2,
    cy: (lo.y + hi.y) / 2,
    w: hi.x - lo.x,
    h: hi.y - lo.y,
    depth: hi.z - lo.z,
    minZ: lo.z,
    maxZ: hi.z,
  };
}

// The board's surfaces, from the substrate and its slabs; a load that found
// no substrate keeps those of the last one.
function _publishBoardSurfaces(board) {
  const s = board.surfaces;
  if (!s) return;
  setBoardSurfaces(s.bottomZ, s.topZ, s.diag);
  console.log('[3d] board z range: ' + s.bottomZ.toFixed(3) + ' .. ' + s.topZ.toFixed(3) + ' (area '
    + s.area.toFixed(0) + ' mm², diag ' + s.diag.toFixed(1) + ' mm)');
}

export async function enumerateComponents() {
  const scene = currentScene();
  if (!scene) return;
  const { records, boardSize } = await fetchPcbComponents();
  getComponentMap().clear();
  forgetTestpointPads();
  const all = [];
  for (const m of scene.meshes) {
    if (!_isCandidateName(m.name) || !_hasVertices(m)) continue;
    all.push(_worldBox(m));
  }
  if (!records.length || !all.length) {
    componentsChanged();
    return;
  }

  const { board, scale, signX, signY, groups, boardMeshes } = _mapMeshes(records, all, boardSize);
  setBoardMeshes(board.slabs.map((b) => b.mesh));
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
  _publishBoardSurfaces(board);

  if (babylon()) {
    const top = boardTopZ();
    const pending = [];
    for (const rec of records) {
      if (getComponentMap().has(rec.name) || rec.kind !== 'chip') continue;
      const why = _noPlaceholderReason(rec, records);
      if (why) {
        console.log('[3d] no placeholder for "' + rec.name + '" (' + why + ')');
        continue;
      }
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
