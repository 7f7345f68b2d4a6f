// ---- Feature table -----------------------------------------------------------------------
// Measure and Inspect work on the board's real geometry from circuit.json,
// not on the GLB's meshes: pads, holes, vias, bodies, silkscreen texts and
// board edges in board millimetres. The same pass builds the lookup maps that
// Inspect's cards read, so circuit.json is parsed once per build.

import { activeCanvasTool } from './canvas-tools.js';
import { mapSx, mapSy, measuredBoardZ } from '../core/board-frame.js';
import { fetchCircuitJson, onCircuitChanged } from '../core/circuit.js';
import { getComponentMap } from '../core/component-map.js';
import { has, num } from '../core/format.js';
import { ownMeshesOf } from '../core/own-meshes.js';
import { pcbBoardOf } from '../core/pcb-board.js';
import { babylon, currentScene } from '../core/scene.js';
import { publishValue } from '../core/window-values.js';
import { _measureHlApply, _measureHlClear, getHighlightLayer } from '../viewer/scene-layers.js';

let pcbFeatures = null; // the feature table of the last model load, null before the first
let _inspectIndex; // the lookup maps of circuit.json that Inspect's cards read

publishValue('pcbFeatures', () => pcbFeatures, (v) => { pcbFeatures = v; });
publishValue('_inspectIndex', () => _inspectIndex, (v) => { _inspectIndex = v; });

export function featureTable() {
  return pcbFeatures;
}

export function setFeatureTable(features) {
  pcbFeatures = features;
}

export function inspectIndex() {
  return _inspectIndex;
}

const FEATURE_CYAN = [0.5, 0.95, 0.9];
const _FEATURE_TOLERANCE = { pad: 3, hole: 3, via: 1.5, silk: 2, chip: 8, board_edge: 5 };

function _str(v) {
  return typeof v === 'string' ? v : undefined;
}

function _pushTo(map, key, value) {
  if (!map.has(key)) map.set(key, []);
  map.get(key).push(value);
}

// The lookup maps of one circuit.json, by the ids the cards follow.
export function _buildInspectIndex(doc) {
  const ix = {
    sourceComponents: new Map(),
    pcbComponents: new Map(),
    sourcePorts: new Map(),
    pcbPorts: new Map(),
    sourceNets: new Map(),
    silkTexts: new Map(),
    cadByPcbComponent: new Map(),
    smtpadByPcbPort: new Map(),
    platedHoleByPcbPort: new Map(),
    pcbBySource: new Map(),
    board: pcbBoardOf(doc),
    sourceTraces: [],
    vias: [],
    portsByPcbComponent: new Map(),
    netByPort: new Map(),
    tracesByPort: new Map(),
    pcbComponentCount: 0,
    sourceNetCount: 0,
  };
  const byId = (map, e, key) => {
    if (e[key] !== undefined && e[key] !== null) map.set(e[key], e);
  };
  for (const e of doc) {
    if (!e || typeof e !== 'object') continue;
    switch (e.type) {
      case 'source_component': byId(ix.sourceComponents, e, 'source_component_id'); break;
      case 'pcb_component': byId(ix.pcbComponents, e, 'pcb_component_id'); ix.pcbComponentCount++; break;
      case 'source_port': byId(ix.sourcePorts, e, 'source_port_id'); break;
      case 'pcb_port': byId(ix.pcbPorts, e, 'pcb_port_id'); break;
      case 'source_net': byId(ix.sourceNets, e, 'source_net_id'); ix.sourceNetCount++; break;
      case 'pcb_silkscreen_text': byId(ix.silkTexts, e, 'pcb_silkscreen_text_id'); break;
      case 'cad_component': byId(ix.cadByPcbComponent, e, 'pcb_component_id'); break;
      case 'pcb_smtpad': byId(ix.smtpadByPcbPort, e, 'pcb_port_id'); break;
      case 'pcb_plated_hole': byId(ix.platedHoleByPcbPort, e, 'pcb_port_id'); break;
      case 'source_trace': ix.sourceTraces.push(e); break;
      case 'pcb_via': ix.vias.push(e); break;
      default: break;
    }
  }
  for (const pc of ix.pcbComponents.values()) {
    if (pc.source_component_id !== undefined && !ix.pcbBySource.has(pc.source_component_id)) ix.pcbBySource.set(pc.source_component_id, pc);
  }
  for (const sp of ix.sourcePorts.values()) {
    const pc = ix.pcbBySource.get(sp.source_component_id);
    if (pc) _pushTo(ix.portsByPcbComponent, pc.pcb_component_id, sp);
  }
  for (const st of ix.sourceTraces) {
    const ports = Array.isArray(st.connected_source_port_ids) ? st.connected_source_port_ids : [];
    const nets = Array.isArray(st.connected_source_net_ids) ? st.connected_source_net_ids : [];
    for (const pid of ports) {
      if (nets.length && !ix.netByPort.has(pid)) ix.netByPort.set(pid, nets[0]);
      _pushTo(ix.tracesByPort, pid, st);
    }
  }
  return ix;
}

// A source component's name, "?" for a nameless or missing one.
export function _sourceNameOf(ix, sourceComponentId) {
  const src = ix.sourceComponents.get(sourceComponentId);
  return src && typeof src.name === 'string' && src.name ? src.name : '?';
}

// The name of the component an element's pcb_component belongs to, or
// undefined without a pcb_component.
function _componentNameOf(ix, pcbComponentId) {
  const pc = ix.pcbComponents.get(pcbComponentId);
  return pc ? _sourceNameOf(ix, pc.source_component_id) : undefined;
}

function _boardEdges(board) {
  const edges = [];
  const edge = (a, b, label) => {
    edges.push({
      kind: 'board_edge',
      x: (a.x + b.x) / 2,
      y: (a.y + b.y) / 2,
      z: 0.05,
      a,
      b,
      length: Math.hypot(b.x - a.x, b.y - a.y),
      label,
    });
  };
  const w = num(board.width);
  const h = num(board.height);
  if (w !== undefined && h !== undefined) {
    const c = board.center && typeof board.center === 'object' ? board.center : {};
    const cx = num(c.x) || 0;
    const cy = num(c.y) || 0;
    const p = [
      { x: cx - w / 2, y: cy - h / 2 },
      { x: cx + w / 2, y: cy - h / 2 },
      { x: cx + w / 2, y: cy + h / 2 },
      { x: cx - w / 2, y: cy + h / 2 },
    ];
    ['board bottom', 'board right', 'board top', 'board left'].forEach((label, i) => edge(p[i], p[(i + 1) % 4], label));
  } else if (Array.isArray(board.outline) && board.outline.length >= 2) {
    const pts = board.outline.map((q) => ({ x: num(q && q.x) || 0, y: num(q && q.y) || 0 }));
    pts.forEach((q, i) => edge(q, pts[(i + 1) % pts.length], 'board edge ' + (i + 1)));
  }
  return edges;
}

// The feature list of one circuit.json element list, in element order.
export function _featuresFromCircuit(doc, ix) {
  const out = [];
  const pos = (e) => ({ x: num(e.x) || 0, y: num(e.y) || 0 });
  const ownerOf = (e, fallback) => {
    const name = _componentNameOf(ix, e.pcb_component_id);
    return name === undefined ? fallback : name;
  };
  for (const e of doc) {
    if (!e || typeof e !== 'object') continue;
    if (e.type === 'pcb_smtpad') {
      const r = num(e.radius);
      const owner = ownerOf(e, 'board');
      const hints = Array.isArray(e.port_hints) ? e.port_hints : [];
      out.push({
        kind: 'pad',
        ...pos(e),
        z: 0.01,
        w: num(e.width) || (r !== undefined ? 2 * r : 0.5),
        h: num(e.height) || (r !== undefined ? 2 * r : 0.5),
        shape: _str(e.shape) || 'rect',
        radius: r,
        layer: _str(e.layer) || 'top',
        owner,
        label: hints.length ? owner + '.' + hints[0] : owner,
        pcbComponentId: e.pcb_component_id,
        pcbPortId: e.pcb_port_id,
        pcbSmtpadId: e.pcb_smtpad_id,
        isCoveredWithSolderMask: !!e.is_covered_with_solder_mask,
        portHints: hints,
      });
    } else if (e.type === 'pcb_plated_hole') {
      const name = _componentNameOf(ix, e.pcb_component_id);
      out.push({
        kind: 'hole',
        ...pos(e),
        z: 0,
        diameter: num(e.outer_diameter) || num(e.hole_diameter) || 1.0,
        drillDiameter: num(e.hole_diameter) || num(e.outer_diameter) || 0.8,
        owner: name === undefined ? 'board' : name,
        label: name === undefined ? 'hole' : name,
        pcbComponentId: e.pcb_component_id,
        pcbPortId: e.pcb_port_id,
        pcbPlatedHoleId: e.pcb_plated_hole_id,
        layers: Array.isArray(e.layers) ? e.layers : [],
        isPlated: true,
      });
    } else if (e.type === 'pcb_hole') {
      const name = _componentNameOf(ix, e.pcb_component_id);
      const d = num(e.hole_diameter) || 1.0;
      out.push({
        kind: 'hole',
        ...pos(e),
        z: 0,
        diameter: d,
        drillDiameter: d,
        owner: name === undefined ? 'board' : name,
        label: name === undefined ? 'hole' : name,
      });
    } else if (e.type === 'pcb_component') {
      const c = e.center && typeof e.center === 'object' ? e.center : {};
      const name = _sourceNameOf(ix, e.source_component_id);
      out.push({
        kind: 'chip',
        x: num(c.x) || 0,
        y: num(c.y) || 0,
        z: 0.6,
        w: num(e.width) || 1,
        h: num(e.height) || 1,
        rotation: num(e.rotation) || 0,
        name,
        label: name,
        pcbId: e.pcb_component_id,
        pcbComponentId: e.pcb_component_id,
        sourceComponentId: e.source_component_id,
        layer: _str(e.layer) || 'top',
      });
    } else if (e.type === 'pcb_via') {
      out.push({
        kind: 'via',
        ...pos(e),
        z: 0,
        diameter: num(e.outer_diameter) || num(e.hole_diameter) || 0.6,
        drillDiameter: num(e.hole_diameter) || 0.3,
        fromLayer: e.from_layer,
        toLayer: e.to_layer,
        layers: Array.isArray(e.layers) ? e.layers : [],
        sourceNetId: e.source_net_id,
        pcbViaId: e.pcb_via_id,
        owner: 'via',
        label: 'via',
      });
    } else if (e.type === 'pcb_silkscreen_text') {
      const a = e.anchor_position && typeof e.anchor_position === 'object' ? e.anchor_position : {};
      const text = typeof e.text === 'string' ? e.text : '';
      const fontSize = num(e.font_size) || 0.5;
      out.push({
        kind: 'silk',
        x: num(a.x) || 0,
        y: num(a.y) || 0,
        z: 0.01,
        fontSize,
        w: Math.max(1, 0.7 * fontSize * text.length),
        h: Math.max(0.5, 1.2 * fontSize),
        layer: _str(e.layer) || 'top',
        text,
        pcbComponentId: e.pcb_component_id,
        pcbSilkscreenTextId: e.pcb_silkscreen_text_id,
        owner: ownerOf(e, 'board'),
        label: '"' + text + '"',
      });
    } else if (e.type === 'pcb_board') {
      out.push(..._boardEdges(e));
    }
  }
  return out;
}

export async function buildPcbFeatureTable() {
  const doc = await fetchCircuitJson();
  if (!doc) return null;
  try {
    const ix = _buildInspectIndex(doc);
    _inspectIndex = ix;
    return _featuresFromCircuit(doc, ix);
  } catch (_) {
    return null;
  }
}

// A build that left the model as it was (`rerun --fast`) still changes the
// values and pads Measure and Inspect read: the table follows the new file.
// A file that cannot be read keeps the last table.
export function wireFeatureTableReread() {
  onCircuitChanged(async () => {
    const features = await buildPcbFeatureTable();
    if (!features) return;
    setFeatureTable(features);
    console.log('[3d] smart features: ' + features.length + ' (circuit.json read again)');
  });
}

export function _segmentDistance(px, py, a, b) {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const len2 = dx * dx + dy * dy;
  if (len2 === 0) return Math.hypot(px - a.x, py - a.y);
  const t = Math.max(0, Math.min(1, ((px - a.x) * dx + (py - a.y) * dy) / len2));
  return Math.hypot(px - (a.x + t * dx), py - (a.y + t * dy));
}

// Distance and size penalty of one feature from a board point.
function _featureDistance(f, hx, hy) {
  if (f.kind === 'hole' || f.kind === 'via') {
    const r = f.diameter / 2;
    return { d: Math.max(0, Math.hypot(hx - f.x, hy - f.y) - r), p: Math.PI * r * r };
  }
  if (f.kind === 'board_edge') return { d: _segmentDistance(hx, hy, f.a, f.b), p: 4 * f.length };
  const ex = Math.max(0, Math.abs(hx - f.x) - f.w / 2);
  const ey = Math.max(0, Math.abs(hy - f.y) - f.h / 2);
  return { d: Math.hypot(ex, ey), p: f.w * f.h };
}

// The feature nearest a world point; its height is ignored, so a click
// above a pad still finds the pad below.
export function findNearestPcbFeature(worldPoint) {
  if (!Array.isArray(pcbFeatures) || !pcbFeatures.length || !worldPoint) return null;
  return nearestFeature(pcbFeatures, worldPoint.x / mapSx(), worldPoint.y / mapSy());
}

// The feature nearest a board point (millimetres) within its kind's
// tolerance; among those in reach, small features win over large ones.
export function nearestFeature(features, hx, hy) {
  let best = null;
  let bestScore = Infinity;
  for (const f of features) {
    const { d, p } = _featureDistance(f, hx, hy);
    const tol = has(_FEATURE_TOLERANCE, f.kind) ? _FEATURE_TOLERANCE[f.kind] : 2;
    if (!(d <= tol)) continue;
    const score = d + 0.001 * p;
    if (score < bestScore) {
      bestScore = score;
      best = f;
    }
  }
  return best;
}

// The first feature of that exact name; only component features carry one.
export function featureByName(name) {
  return Array.isArray(pcbFeatures) ? pcbFeatures.find((f) => f.name !== undefined && f.name === name) || null : null;
}

export function featureSurfaceZ(feature) {
  const board = measuredBoardZ();
  if (board) return feature && feature.layer === 'bottom' ? board.bottom - 0.1 : board.top + 0.1;
  return feature && feature.z ? feature.z : 0.5;
}

export function _color3(B, colour) {
  if (colour instanceof B.Color3) return colour;
  const c = Array.isArray(colour) ? colour : FEATURE_CYAN;
  return new B.Color3(c[0], c[1], c[2]);
}

// A chip with meshes is marked on its own body: the Measure tint while
// Measure is on (the chip stays readable), else the shared halo.
function _outlineChipMeshes(feature, colour) {
  const entry = feature.kind === 'chip' ? getComponentMap().get(feature.name) : null;
  if (!entry) return null;
  const layer = getHighlightLayer();
  if (!layer) return null;
  const tint = activeCanvasTool() === 'measure';
  const marked = [];
  for (const mesh of ownMeshesOf(feature.name)) {
    try {
      if (tint) _measureHlApply(mesh, colour);
      else layer.addMesh(mesh, colour);
      marked.push(mesh);
    } catch (_) {
      // an outline is decoration
    }
  }
  return {
    _brixelHlGroup: true,
    meshes: marked,
    dispose() {
      for (const mesh of marked.splice(0)) {
        try {
          if (tint) _measureHlClear(mesh);
          else layer.removeMesh(mesh);
        } catch (_) {
          // already gone with its model
        }
      }
    },
  };
}

export function drawFeatureOutline(feature, colour) {
  const B = babylon();
  const scene = currentScene();
  if (!B || !scene || !feature) return null;
  const c3 = _color3(B, colour);
  const marked = _outlineChipMeshes(feature, c3);
  if (marked) return marked;
  const sx = mapSx();
  const sy = mapSy();
  const z = featureSurfaceZ(feature);
  const at = (x, y) => new B.Vector3(x * sx, y * sy, z);
  let path;
  let radius = 0.12;
  let sides = 6;
  if (feature.kind === 'hole' || feature.kind === 'via') {
    const r = feature.diameter / 2;
    path = [];
    for (let i = 0; i <= 32; i++) {
      const t = (2 * Math.PI * (i % 32)) / 32;
      path.push(at(feature.x + r * Math.cos(t), feature.y + r * Math.sin(t)));
    }
  } else if (feature.kind === 'board_edge') {
    path = [at(feature.a.x, feature.a.y), at(feature.b.x, feature.b.y)];
    radius = 0.25;
    sides = 8;
  } else {
    const hw = feature.w / 2;
    const hh = feature.h / 2;
    path = [[-hw, -hh], [hw, -hh], [hw, hh], [-hw, hh], [-hw, -hh]].map(([dx, dy]) => at(feature.x + dx, feature.y + dy));
  }
  return overlayTube('featOutline', path, radius, sides, [c3.r, c3.g, c3.b]);
}

// The unlit colour of the page's own marks (material "<name>Mat").
export function overlayMaterial(name, rgb, alpha) {
  const B = babylon();
  const scene = currentScene();
  const mat = new B.StandardMaterial(name + 'Mat', scene);
  mat.disableLighting = true;
  mat.emissiveColor = new B.Color3(rgb[0], rgb[1], rgb[2]);
  mat.diffuseColor = new B.Color3(0, 0, 0);
  mat.specularColor = new B.Color3(0, 0, 0);
  if (alpha !== undefined && alpha < 1) mat.alpha = alpha;
  return mat;
}

// A mark of the page's own: drawn over the model, never picked.
export function overlayMesh(mesh, mat) {
  mesh.material = mat;
  mesh.renderingGroupId = 3;
  mesh.isPickable = false;
  return mesh;
}

export function overlayTube(name, path, radius, sides, rgb, alpha) {
  const B = babylon();
  const tube = B.MeshBuilder.CreateTube(name, { path, radius, tessellation: sides, cap: B.Mesh.CAP_ALL }, currentScene());
  return overlayMesh(tube, overlayMaterial(name, rgb, alpha));
}

// A mesh with its own material, gone with it.
export function _disposeMesh(m) {
  if (!m) return;
  try {
    m.dispose(false, true);
  } catch (_) {
    // gone with its scene
  }
}

// Outlines are tubes (with their own material) or marks on a chip's meshes.
export function disposeFeatureOutline(mark) {
  if (!mark) return;
  if (!mark._brixelHlGroup) {
    _disposeMesh(mark);
    return;
  }
  try {
    mark.dispose();
  } catch (_) {
    // already gone with its scene
  }
}
