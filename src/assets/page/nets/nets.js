// ---- Nets x-ray -------------------------------------------------------------------------
// While the Nets panel is open, every routed net of circuit.json is rebuilt
// as flat copper meshes on both sides of a see-through board; one net at a
// time can be selected. Closing the panel disposes all of it.

import { _getHighlightLayer, glowLayer, walkthroughActive } from '../components/highlight.js';
import { mapSx, mapSy } from '../core/board-frame.js';
import { fetchCircuitJson } from '../core/circuit.js';
import { element } from '../core/dom.js';
import { num } from '../core/format.js';
import { _mark, toast } from '../core/notes.js';
import { babylon, currentCamera, currentScene, requestFrame } from '../core/scene.js';
import { onPanelAction, wireFloatingPanel } from '../shell/floating.js';

// The nets of the x-ray mode are the contract's script-level `_traceNets`
// (snippets reach it by bare name, and it is no window property); only this
// module assigns it, the others read it here.
export function traceNets() {
  return _traceNets;
}

const NET_GROUPS = [['power', 'Power'], ['ground', 'Ground'], ['signal', 'Signal'], ['other', 'Other']];
const _NET_PIN_TAGS = ['VIN', 'VCC', 'VDD', 'VOUT', 'GND', 'VSS', 'EN', 'SW', 'BST', 'FB', 'RESET', 'CLK',
  'SDA', 'SCL', 'TX', 'RX', 'MISO', 'MOSI', 'SCK', 'CS'];
const _NET_COPPER = {
  top: { rest: [0.70, 0.18, 0.14], selected: [1.00, 0.18, 0.10] },
  bottom: { rest: [0.14, 0.32, 0.75], selected: [0.20, 0.45, 1.00] },
  via: { rest: [0.20, 0.13, 0.07], selected: [0.55, 0.18, 0.85] },
};
const _NET_ALPHA = { rest: 0.82, dim: 0.08, selected: 1.0 };
const _NET_CU = 0.035; // copper thickness, mm
const _NET_XRAY_ALPHA = 0.30;
const _NET_GLOW = 0.15;
const _NET_OWN_MESH = /^(netTrace-|netVia-|netPad-|plateRing-|plateBot-|plateTop-|plateSleeve-)/;
const _NET_NOT_LIFTED = /^(shadowGround|viewCube|skybox|__)/;
const _BOARD_MESHES = ['Box0_primitive0', 'Box0_primitive1', 'Box0_primitive2'];

export const _nets = {
  active: false,
  enabling: null, // { generation, done } of the running enable, so a second click does not build twice
  generation: 0, // bumped by every disable, so a late enable gives up
  circuit: null, // circuit.json, fetched once it answers
  selected: null,
  ports: [], // { x, y, netId, pcbPortId } of pcb_ports on a net
  portNet: new Map(), // pcb_port_id -> net id
  heights: null,
  mats: null, // shared resting materials
  orphans: [],
  orphanCount: 0,
  orphanMat: null,
  orphanDim: null,
  perMesh: new Map(), // mesh -> its own selected or dimmed material
  savedGlow: null,
  lifted: [],
  tpHidden: [],
  xray: [],
  flight: null,
  autoGlow: true,
};

// ---- building the nets -----------------------------------------------------------------
function _netPinTag(port) {
  const hints = Array.isArray(port.port_hints) ? port.port_hints : [];
  for (const h of hints) {
    if (typeof h === 'string' && _NET_PIN_TAGS.includes(h.toUpperCase())) return h;
  }
  return 'pin' + (port.pin_number === undefined || port.pin_number === null ? '' : String(port.pin_number));
}

function _netName(refs) {
  for (const ref of refs) {
    const dot = ref.lastIndexOf('.');
    const tag = dot >= 0 ? ref.slice(dot + 1).toUpperCase() : '';
    if (_NET_PIN_TAGS.includes(tag)) return tag;
  }
  const sorted = refs.slice().sort();
  if (sorted.length >= 2) return sorted[0] + ' ↔ ' + sorted[1];
  return sorted.length === 1 ? sorted[0] : 'unnamed';
}

const _NET_B = '(^|[ ._\\-])';
const _NET_E = '($|[ ._\\-])';
const _NET_GROUND_RE = [new RegExp(_NET_B + 'GND' + _NET_E), /VSS|AGND|DGND|GND[0-9]/];
const _NET_POWER_RE = new RegExp(_NET_B + '(VIN|VCC|VDD|V\\+|VBAT|V_BAT|VOUT|VBUS|3V3|3\\.3V|5V|12V|24V|VRAW)' + _NET_E);
const _NET_SIGNAL_RE = /EN|FB|SW|BST|RESET|CLK|SDA|SCL|TX|RX|MISO|MOSI|SCK|NSS|CS|INT|IRQ|RXD|TXD/;

export function _netGroup(text) {
  const t = String(text).toUpperCase();
  if (_NET_GROUND_RE.some((re) => re.test(t))) return 'ground';
  if (_NET_POWER_RE.test(t)) return 'power';
  if (_NET_SIGNAL_RE.test(t)) return 'signal';
  if (t.startsWith('NET') || t.startsWith('N$') || t.startsWith('UNNAMED')) return 'other';
  return 'signal';
}

// Names in natural order: runs of digits compare by value.
export function _netNaturalCompare(a, b) {
  const split = (s) => String(s).match(/\d+|\D+/g) || [];
  const x = split(a);
  const y = split(b);
  for (let i = 0; i < Math.min(x.length, y.length); i++) {
    const dx = /^\d/.test(x[i]);
    const dy = /^\d/.test(y[i]);
    if (dx && dy) {
      const d = Number(x[i]) - Number(y[i]);
      if (d) return d;
    } else if (x[i] !== y[i]) {
      return x[i] < y[i] ? -1 : 1;
    }
  }
  return x.length - y.length;
}

function _netGroupRank(group) {
  const i = NET_GROUPS.findIndex(([g]) => g === group);
  return i < 0 ? NET_GROUPS.length : i;
}

// The nets of a circuit.json document: { nets, ports, portNet }.
export function _traceNetsFromCircuit(cj) {
  const els = Array.isArray(cj) ? cj.filter((e) => e && typeof e === 'object') : [];
  const sourcePorts = new Map();
  const components = new Map();
  for (const e of els) {
    if (e.type === 'source_port') sourcePorts.set(e.source_port_id, e);
    else if (e.type === 'source_component') components.set(e.source_component_id, e);
  }
  const portRef = (id) => {
    const port = sourcePorts.get(id);
    const comp = port && components.get(port.source_component_id);
    return port && comp ? comp.name + '.' + _netPinTag(port) : null;
  };

  const byKey = new Map(); // key -> { id, refs: Set, sourceTraces: [] }
  const portKey = new Map(); // source_port_id -> net key
  const netTraces = new Map(); // source_net_id -> its source_trace ids
  for (const st of els) {
    if (st.type !== 'source_trace') continue;
    const key = typeof st.subcircuit_connectivity_map_key === 'string' && st.subcircuit_connectivity_map_key
      ? st.subcircuit_connectivity_map_key
      : 'st_' + st.source_trace_id;
    if (!byKey.has(key)) byKey.set(key, { id: key, refs: new Set(), sourceTraces: [] });
    const net = byKey.get(key);
    net.sourceTraces.push(st.source_trace_id);
    for (const pid of Array.isArray(st.connected_source_port_ids) ? st.connected_source_port_ids : []) {
      const ref = portRef(pid);
      if (ref) net.refs.add(ref);
      portKey.set(pid, key);
    }
    for (const sn of Array.isArray(st.connected_source_net_ids) ? st.connected_source_net_ids : []) {
      if (!netTraces.has(sn)) netTraces.set(sn, []);
      netTraces.get(sn).push(st.source_trace_id);
    }
  }

  // pcb_traces filed by source trace. Besides "source_trace_" parts of the
  // connection name, current tscircuit names a net's traces after the
  // source_net and carries the source trace in source_trace_id.
  const traceFiles = new Map();
  const file = (stId, pcbId) => {
    if (!traceFiles.has(stId)) traceFiles.set(stId, []);
    traceFiles.get(stId).push(pcbId);
  };
  for (const t of els) {
    if (t.type !== 'pcb_trace') continue;
    const parts = typeof t.connection_name === 'string' ? t.connection_name.split('__') : [];
    for (const part of parts) {
      if (part.startsWith('source_trace_')) file(part, t.pcb_trace_id);
      else if (netTraces.has(part)) for (const stId of netTraces.get(part)) file(stId, t.pcb_trace_id);
    }
    if (typeof t.source_trace_id === 'string') file(t.source_trace_id, t.pcb_trace_id);
  }

  const ports = [];
  const portNet = new Map();
  for (const p of els) {
    if (p.type !== 'pcb_port' || !portKey.has(p.source_port_id)) continue;
    const netId = portKey.get(p.source_port_id);
    ports.push({ x: p.x, y: p.y, netId, pcbPortId: p.pcb_port_id });
    portNet.set(p.pcb_port_id, netId);
  }
  const padsByNet = new Map();
  for (const pad of els) {
    if (pad.type !== 'pcb_smtpad' || !portNet.has(pad.pcb_port_id)) continue;
    const netId = portNet.get(pad.pcb_port_id);
    if (!padsByNet.has(netId)) padsByNet.set(netId, []);
    padsByNet.get(netId).push(pad);
  }

  const nets = [];
  for (const n of byKey.values()) {
    const portRefs = Array.from(n.refs);
    const pcbTraceIds = [];
    for (const stId of n.sourceTraces) {
      for (const id of traceFiles.get(stId) || []) if (!pcbTraceIds.includes(id)) pcbTraceIds.push(id);
    }
    if (!pcbTraceIds.length) continue;
    const name = _netName(portRefs);
    nets.push({
      id: n.id,
      name,
      group: _netGroup([name, ...portRefs].join(' ')),
      portRefs,
      pcbTraceIds,
      pads: padsByNet.get(n.id) || [],
    });
  }
  nets.sort((a, b) => _netGroupRank(a.group) - _netGroupRank(b.group) || _netNaturalCompare(a.name, b.name));
  return { nets, ports, portNet };
}

function _traceBuildNets() {
  const built = _traceNetsFromCircuit(_nets.circuit);
  _nets.ports = built.ports;
  _nets.portNet = built.portNet;
  _traceNets = built.nets;
  return built.nets;
}

export function _traceFindNetAtPoint(x, y, tolerance) {
  const tol = num(tolerance, 1.5) * Math.abs(mapSx());
  let best = null;
  let bestD = Infinity;
  for (const p of _nets.ports) {
    if (typeof p.x !== 'number' || typeof p.y !== 'number') continue;
    const d = Math.hypot(p.x * mapSx() - x, p.y * mapSy() - y);
    if (d < bestD) {
      bestD = d;
      best = p;
    }
  }
  return best && bestD <= tol ? best.netId : null;
}

// Outline of a polyline of width 2·hw: mitred sides and half-circle caps.
function _traceOutline(pts, hw) {
  const n = pts.length;
  const seg = [];
  for (let i = 0; i + 1 < n; i++) {
    const dx = pts[i + 1][0] - pts[i][0];
    const dy = pts[i + 1][1] - pts[i][1];
    const len = Math.hypot(dx, dy);
    seg.push([-dy / len, dx / len]); // left normal
  }
  const left = [];
  const right = [];
  const add = (p, nx, ny, d) => {
    left.push([p[0] + nx * d, p[1] + ny * d]);
    right.push([p[0] - nx * d, p[1] - ny * d]);
  };
  for (let i = 0; i < n; i++) {
    const p = pts[i];
    if (i === 0 || i === n - 1) {
      const s = seg[i === 0 ? 0 : n - 2];
      add(p, s[0], s[1], hw);
      continue;
    }
    const a = seg[i - 1];
    const b = seg[i];
    let bx = a[0] + b[0];
    let by = a[1] + b[1];
    const bl = Math.hypot(bx, by);
    if (bl < 1e-9) {
      bx = a[0];
      by = a[1];
    } else {
      bx /= bl;
      by /= bl;
    }
    const cosHalf = Math.max(0.001, bx * a[0] + by * a[1]);
    const d = hw / cosHalf;
    if (d > 6 * hw) {
      add(p, a[0], a[1], hw);
      add(p, b[0], b[1], hw);
    } else {
      add(p, bx, by, d);
    }
  }
  const cap = (centre, fromAngle) => {
    const out = [];
    for (let k = 1; k < 14; k++) {
      const t = fromAngle - (k * Math.PI) / 14;
      out.push([centre[0] + hw * Math.cos(t), centre[1] + hw * Math.sin(t)]);
    }
    return out;
  };
  const endN = seg[n - 2];
  const startN = seg[0];
  return [
    ...left,
    ...cap(pts[n - 1], Math.atan2(endN[1], endN[0])),
    ...right.reverse(),
    ...cap(pts[0], Math.atan2(startN[1], startN[0]) + Math.PI),
  ];
}

function _netCircle(cx, cy, r, segments) {
  const out = [];
  for (let k = 0; k < segments; k++) {
    const t = (2 * Math.PI * k) / segments;
    out.push([cx + r * Math.cos(t), cy + r * Math.sin(t)]);
  }
  return out;
}

// A flat polygon at height z (with optional holes), triangulated by earcut.
function _netFlatMesh(name, outline, holes, z, scene) {
  const B = babylon();
  if (!B || outline.length < 3) return null;
  const flat = [];
  const holeIdx = [];
  for (const p of outline) flat.push(p[0], p[1]);
  for (const h of holes || []) {
    holeIdx.push(flat.length / 2);
    for (const p of h) flat.push(p[0], p[1]);
  }
  const tris = Velk3DViewer.earcut(flat, holeIdx.length ? holeIdx : undefined, 2);
  if (!tris || !tris.length) return null;
  const positions = [];
  const normals = [];
  for (let i = 0; i < flat.length; i += 2) {
    positions.push(flat[i], flat[i + 1], z);
    normals.push(0, 0, 1);
  }
  const vd = new B.VertexData();
  vd.positions = positions;
  vd.indices = tris;
  vd.normals = normals;
  const mesh = new B.Mesh(name, scene);
  vd.applyToMesh(mesh);
  return mesh;
}

// An open cylinder standing in Z between z1 and z2.
function _netSleeve(name, x, y, diameter, z1, z2, segments, scene) {
  const B = babylon();
  const h = Math.abs(z2 - z1);
  if (!B || !(h > 0) || !(diameter > 0)) return null;
  const mesh = B.MeshBuilder.CreateCylinder(name, { height: h, diameter, tessellation: segments, cap: 0 }, scene);
  mesh.rotation.x = Math.PI / 2;
  mesh.position.set(x, y, (z1 + z2) / 2);
  return mesh;
}

function _netMaterial(name, colour, alpha, scene) {
  const B = babylon();
  const mat = new B.StandardMaterial(name, scene);
  mat.disableLighting = true;
  mat.diffuseColor = new B.Color3(0, 0, 0);
  mat.specularColor = new B.Color3(0, 0, 0);
  mat.emissiveColor = new B.Color3(colour[0], colour[1], colour[2]);
  mat.alpha = alpha;
  mat.backFaceCulling = false;
  return mat;
}

function _traceCopperHeights(scene) {
  if (_nets.heights) return _nets.heights;
  let top = -Infinity;
  let bottom = Infinity;
  for (const name of _BOARD_MESHES) {
    const m = scene.getMeshByName(name);
    if (!m) continue;
    m.computeWorldMatrix(true);
    const bb = m.getBoundingInfo().boundingBox;
    top = Math.max(top, bb.maximumWorld.z);
    bottom = Math.min(bottom, bb.minimumWorld.z);
  }
  if (!Number.isFinite(top)) {
    top = 0.7;
    bottom = -0.7;
  }
  _nets.heights = { top: top + _NET_CU, bottom: bottom - _NET_CU };
  return _nets.heights;
}

function _netLayerZ(layer) {
  return layer === 'bottom' ? _nets.heights.bottom : _nets.heights.top;
}

function _netTag(mesh, netId, kind, layer) {
  mesh._netId = netId;
  mesh._traceKind = kind;
  if (layer) mesh._traceLayer = layer;
  mesh.isPickable = true;
  const glow = glowLayer();
  if (glow) glow.addExcludedMesh(mesh);
  return mesh;
}

// The three meshes of a circular plated hole: both annuli and the sleeve.
function _netPlatedHole(hole, names, scene) {
  const sx = mapSx();
  const sy = mapSy();
  const k = Math.abs(sx);
  const x = num(hole.x, 0) * sx;
  const y = num(hole.y, 0) * sy;
  const outer = (num(hole.outer_diameter, 1.6) / 2) * k;
  const inner = (num(hole.hole_diameter, 1.0) / 2) * k;
  const ring = _netCircle(x, y, outer, 32);
  const drill = _netCircle(x, y, inner, 32).reverse();
  const zt = _nets.heights.top + 0.005;
  const zb = _nets.heights.bottom - 0.005;
  return [
    _netFlatMesh(names[0], ring, [drill], zt, scene),
    _netFlatMesh(names[1], ring, [drill], zb, scene),
    _netSleeve(names[2], x, y, 2 * inner, _nets.heights.bottom, _nets.heights.top, 24, scene),
  ].filter(Boolean);
}

function _netIsCircularHole(h) {
  return h.shape === undefined || h.shape === null || h.shape === 'circle';
}

function _traceBuildNetCopper(net, byId, holes, scene) {
  const sx = mapSx();
  const sy = mapSy();
  const k = Math.abs(sx);
  const mats = _nets.mats;
  const meshes = [];
  for (const traceId of net.pcbTraceIds) {
    const trace = byId.get(traceId);
    const route = trace && Array.isArray(trace.route) ? trace.route : [];
    let layer = 'top';
    let width = null;
    let poly = [];
    let count = 0;
    const emit = () => {
      const pts = [];
      for (const p of poly) {
        const last = pts[pts.length - 1];
        if (!last || last[0] !== p[0] || last[1] !== p[1]) pts.push(p);
      }
      if (pts.length < 2 || !(width > 0)) return;
      const mesh = _netFlatMesh('netTrace-' + traceId + '-' + count++, _traceOutline(pts, (width * k) / 2), null,
        _netLayerZ(layer), scene);
      if (!mesh) return;
      mesh.material = mats[layer === 'bottom' ? 'bottom' : 'top'];
      meshes.push(_netTag(mesh, net.id, 'wire', layer === 'bottom' ? 'bottom' : 'top'));
    };
    for (const p of route) {
      if (!p || typeof p !== 'object') continue;
      const pt = [num(p.x, 0) * sx, num(p.y, 0) * sy];
      if (p.route_type === 'wire') {
        const l = typeof p.layer === 'string' ? p.layer : layer;
        const w = num(p.width, 0.15);
        if (poly.length && (l !== layer || w !== width)) {
          emit();
          poly = [poly[poly.length - 1]];
        }
        layer = l;
        width = w;
        poly.push(pt);
      } else if (p.route_type === 'via') {
        poly.push(pt);
        emit();
        const from = typeof p.from_layer === 'string' ? p.from_layer : 'top';
        const to = typeof p.to_layer === 'string' ? p.to_layer : 'bottom';
        const sleeve = _netSleeve('netVia-' + traceId + '-' + count++, pt[0], pt[1], num(p.via_diameter, 0.3) * k,
          _netLayerZ(from), _netLayerZ(to), 16, scene);
        if (sleeve) {
          sleeve.material = mats.via;
          meshes.push(_netTag(sleeve, net.id, 'via'));
        }
        layer = to;
        poly = [pt];
      }
    }
    emit();
  }
  for (const hole of holes) {
    if (!_netIsCircularHole(hole) || _nets.portNet.get(hole.pcb_port_id) !== net.id) continue;
    const id = hole.pcb_plated_hole_id;
    for (const m of _netPlatedHole(hole, ['plateTop-' + id, 'plateBot-' + id, 'plateSleeve-' + id], scene)) {
      m.material = mats.via;
      meshes.push(_netTag(m, net.id, 'via'));
    }
  }
  for (const pad of net.pads) {
    if (typeof pad.x !== 'number') continue;
    const layer = pad.layer === 'bottom' ? 'bottom' : 'top';
    const z = _netLayerZ(layer) + 0.005;
    const x = pad.x * sx;
    const y = num(pad.y, 0) * sy;
    let outline;
    if (pad.shape === 'circle') {
      const r = num(pad.radius, num(pad.diameter, 0.8) / 2) * k;
      outline = _netCircle(x, y, r, 24);
    } else {
      const hw = (num(pad.width, 1.0) * k) / 2;
      const hh = (num(pad.height, 0.6) * Math.abs(sy)) / 2;
      outline = [[x - hw, y - hh], [x + hw, y - hh], [x + hw, y + hh], [x - hw, y + hh]];
    }
    const mesh = _netFlatMesh('netPad-' + pad.pcb_smtpad_id, outline, null, z, scene);
    if (!mesh) continue;
    mesh.material = mats[layer];
    meshes.push(_netTag(mesh, net.id, 'pad', layer));
  }
  if (meshes.length) _traceMeshes.set(net.id, meshes);
}

function _traceBuildOrphans(holes, scene) {
  _nets.orphanMat = _netMaterial('plateOrphanMat', _NET_COPPER.via.rest, 1, scene);
  for (const hole of holes) {
    if (!_netIsCircularHole(hole)) continue;
    if (hole.pcb_port_id && _nets.portNet.has(hole.pcb_port_id)) continue;
    const id = hole.pcb_plated_hole_id;
    _nets.orphanCount++;
    for (const m of _netPlatedHole(hole, ['plateOrphanTop-' + id, 'plateOrphanBot-' + id, 'plateOrphanSleeve-' + id], scene)) {
      m.material = _nets.orphanMat;
      m.isPickable = false;
      _nets.orphans.push(m);
    }
  }
}

// ---- the mode ------------------------------------------------------------------------------
// An unavailable file is asked for again at the next open.
async function _traceFetchCircuit() {
  if (!_nets.circuit) _nets.circuit = await fetchCircuitJson();
  return _nets.circuit;
}

export function enableTraceMode() {
  if (_nets.active) return Promise.resolve();
  const generation = _nets.generation;
  // an enable that a later disable overtook gives up; this one starts afresh
  if (_nets.enabling && _nets.enabling.generation === generation) return _nets.enabling.done;
  const run = { generation, done: null };
  run.done = (async () => {
    try {
      const cj = await _traceFetchCircuit();
      if (generation !== _nets.generation || _nets.active) return;
      if (!cj) {
        toast('nets: circuit.json unavailable');
        return;
      }
      const scene = currentScene();
      if (!scene || !babylon()) return;
      _traceStart(scene, cj);
    } finally {
      if (_nets.enabling === run) _nets.enabling = null;
    }
  })();
  _nets.enabling = run;
  return run.done;
}

function _traceStart(scene, cj) {
  _traceBuildNets();
  _nets.active = true;
  // the highlight helper creates the glow layer on first use
  if (!glowLayer()) {
    try {
      _getHighlightLayer(babylon(), scene);
    } catch (_) {
      // no glow then
    }
  }
  const glow = glowLayer();
  if (glow) {
    _nets.savedGlow = { intensity: glow.intensity, enabled: glow.isEnabled };
    glow.intensity = _NET_GLOW;
    glow.isEnabled = true;
  }
  for (const m of scene.meshes) {
    const name = String(m.name || '');
    if (!m.position || _BOARD_MESHES.includes(name) || _NET_OWN_MESH.test(name) || _NET_NOT_LIFTED.test(name)) continue;
    _nets.lifted.push({ mesh: m, z: m.position.z });
    m.position.z += _NET_CU;
  }
  for (const m of scene.meshes) {
    if (!String(m.name || '').startsWith('synth-tp-')) continue;
    _nets.tpHidden.push({ mesh: m, enabled: m.isEnabled(false) });
    m.setEnabled(false);
  }
  _traceCopperHeights(scene);
  _nets.mats = {
    top: _netMaterial('traceMat-top', _NET_COPPER.top.rest, _NET_ALPHA.rest, scene),
    bottom: _netMaterial('traceMat-bottom', _NET_COPPER.bottom.rest, _NET_ALPHA.rest, scene),
    via: _netMaterial('traceMat-via', _NET_COPPER.via.rest, 1, scene),
  };
  const byId = new Map();
  const holes = [];
  for (const e of cj) {
    if (!e || typeof e !== 'object') continue;
    if (e.type === 'pcb_trace') byId.set(e.pcb_trace_id, e);
    else if (e.type === 'pcb_plated_hole') holes.push(e);
  }
  _traceBuildOrphans(holes, scene);
  _traceMeshes.clear();
  for (const net of _traceNets) _traceBuildNetCopper(net, byId, holes, scene);
  _traceRenderList();
  const saved = new Set();
  for (const name of _BOARD_MESHES) {
    const m = scene.getMeshByName(name);
    const mat = m && m.material;
    if (!mat || saved.has(mat)) continue;
    saved.add(mat);
    _nets.xray.push({
      mat,
      alpha: mat.alpha,
      transparencyMode: mat.transparencyMode,
      backFaceCulling: mat.backFaceCulling,
      disableDepthWrite: mat.disableDepthWrite,
    });
    mat.alpha = _NET_XRAY_ALPHA;
    mat.transparencyMode = 2; // alpha blend
    mat.backFaceCulling = false;
    mat.disableDepthWrite = true;
  }
  if (_nets.selected !== null) selectNet(_nets.selected);
  toast('nets: ' + _traceNets.length + ' • plated holes: ' + _nets.orphanCount + ' • board x-ray');
}

export function disableTraceMode() {
  _nets.generation++;
  if (!_nets.active) return;
  _nets.active = false;
  selectNet(null);
  if (_nets.flight) _nets.flight.stop = true;
  for (const meshes of _traceMeshes.values()) for (const m of meshes) _netDispose(m);
  _traceMeshes.clear();
  for (const mat of _nets.perMesh.values()) _netDispose(mat);
  _nets.perMesh.clear();
  for (const m of _nets.orphans) _netDispose(m);
  _nets.orphans = [];
  _nets.orphanCount = 0;
  for (const mat of [_nets.orphanMat, _nets.orphanDim, ...(_nets.mats ? Object.values(_nets.mats) : [])]) {
    if (mat) _netDispose(mat);
  }
  _nets.orphanMat = null;
  _nets.orphanDim = null;
  _nets.mats = null;
  _nets.heights = null;
  _traceNets = [];
  for (const x of _nets.xray.reverse()) {
    x.mat.alpha = x.alpha;
    x.mat.transparencyMode = x.transparencyMode;
    x.mat.backFaceCulling = x.backFaceCulling;
    x.mat.disableDepthWrite = x.disableDepthWrite;
  }
  _nets.xray = [];
  const glow = glowLayer();
  if (glow && _nets.savedGlow) {
    glow.intensity = _nets.savedGlow.intensity;
    glow.isEnabled = _nets.savedGlow.enabled;
  }
  _nets.savedGlow = null;
  for (const { mesh, z } of _nets.lifted) if (!mesh.isDisposed()) mesh.position.z = z;
  _nets.lifted = [];
  for (const { mesh, enabled } of _nets.tpHidden) if (!mesh.isDisposed()) mesh.setEnabled(enabled);
  _nets.tpHidden = [];
  const list = document.getElementById('trace-list');
  if (list) list.replaceChildren();
  toast('nets: off (back to baked surface)');
}

// A model reload may have disposed the mode's meshes already.
export function _netDispose(x) {
  try {
    if (typeof x.isDisposed !== 'function' || !x.isDisposed()) x.dispose();
  } catch (_) {
    // gone with the old scene
  }
}

// ---- selection -----------------------------------------------------------------------------
function _netOwnMaterial(mesh, colour, alpha) {
  let mat = _nets.perMesh.get(mesh);
  if (!mat) {
    mat = _netMaterial(mesh.name + '-look', colour, alpha, mesh.getScene());
    _nets.perMesh.set(mesh, mat);
  }
  mat.emissiveColor.set(colour[0], colour[1], colour[2]);
  mat.alpha = alpha;
  return mat;
}

export function selectNet(netId) {
  const id = netId === undefined ? null : netId;
  _nets.selected = id;
  if (_nets.active && _nets.mats) {
    const glow = glowLayer();
    // the highlight pulse switches an idle glow layer off
    if (glow && id !== null) glow.isEnabled = true;
    for (const [nid, meshes] of _traceMeshes) {
      const chosen = id !== null && nid === id;
      for (const m of meshes) {
        if (glow) {
          if (chosen) glow.removeExcludedMesh(m);
          else glow.addExcludedMesh(m);
        }
        const side = m._traceKind === 'via' ? 'via' : m._traceLayer === 'bottom' ? 'bottom' : 'top';
        const look = _NET_COPPER[side];
        if (id === null) m.material = _nets.mats[side];
        else if (chosen) m.material = _netOwnMaterial(m, look.selected, _NET_ALPHA.selected);
        else m.material = _netOwnMaterial(m, look.rest, _NET_ALPHA.dim);
      }
    }
    if (id !== null && !_nets.orphanDim) {
      _nets.orphanDim = _netMaterial('plateCopperDim', _NET_COPPER.via.rest, _NET_ALPHA.dim, currentScene());
    }
    for (const m of _nets.orphans) m.material = id === null ? _nets.orphanMat : _nets.orphanDim;
    const meshes = id === null ? null : _traceMeshes.get(id);
    if (meshes && meshes.length) _traceFlyTo(meshes);
  }
  for (const row of document.querySelectorAll('#trace-list .co-row')) {
    row.classList.toggle('selected', id !== null && row.dataset.netId === String(id));
  }
  requestFrame(); // copper colours change in place
}

function _traceFlyTo(meshes) {
  const cam = currentCamera();
  const B = babylon();
  if (!cam || !B) return;
  let min = null;
  let max = null;
  for (const m of meshes) {
    m.computeWorldMatrix(true);
    const bb = m.getBoundingInfo().boundingBox;
    min = min ? B.Vector3.Minimize(min, bb.minimumWorld) : bb.minimumWorld.clone();
    max = max ? B.Vector3.Maximize(max, bb.maximumWorld) : bb.maximumWorld.clone();
  }
  const centre = min.add(max).scale(0.5);
  const span = Math.max(max.x - min.x, max.y - min.y);
  const radius = Math.max(1.4 * span, cam.lowerRadiusLimit || 0.5);
  if (_nets.flight) _nets.flight.stop = true;
  const flight = { stop: false };
  _nets.flight = flight;
  const from = cam.target.clone();
  const r0 = cam.radius;
  const t0 = performance.now();
  const step = () => {
    if (flight.stop) return;
    const t = Math.min(1, (performance.now() - t0) / 600);
    const k = 1 - Math.pow(1 - t, 3);
    cam.setTarget(B.Vector3.Lerp(from, centre, k), false, true, true); // keeps alpha and beta
    cam.radius = r0 + (radius - r0) * k;
    if (t < 1) requestAnimationFrame(step);
    else if (_nets.flight === flight) _nets.flight = null;
  };
  requestAnimationFrame(step);
}

function _traceRenderList() {
  const list = document.getElementById('trace-list');
  if (!list) return;
  list.replaceChildren();
  for (const [group, label] of NET_GROUPS) {
    const nets = _traceNets.filter((n) => n.group === group);
    if (!nets.length) continue;
    const header = element('div', 'co-group');
    header.dataset.netGroup = group;
    const caret = element('span', 'co-caret', '▾');
    const name = element('span', 'co-group-name', label);
    const count = element('span', 'co-group-count', String(nets.length));
    const dot = element('span', 'co-group-eye', '●');
    dot.setAttribute('data-tooltip', 'Select the first ' + label.toLowerCase() + ' net\nHighlights its copper and flies the camera to it.');
    header.append(caret, name, count, dot);
    const rows = nets.map((net) => {
      const row = element('div', 'co-row');
      row.dataset.netId = net.id;
      row.dataset.netGroup = net.group;
      row.append(element('span', 'co-name', net.name), element('span', 'net-port-count', net.portRefs.length + 'p'));
      row.setAttribute('data-tooltip', net.portRefs.length ? net.portRefs.join(' • ') : net.name);
      if (_nets.selected !== null && net.id === _nets.selected) row.classList.add('selected');
      row.addEventListener('click', () => selectNet(net.id));
      return row;
    });
    const toggle = () => {
      const collapsed = header.classList.toggle('collapsed');
      for (const row of rows) row.style.display = collapsed ? 'none' : '';
    };
    caret.addEventListener('click', toggle);
    name.addEventListener('click', toggle);
    dot.addEventListener('click', () => selectNet(nets[0].id));
    list.append(header, ...rows);
  }
}

// Auto-selection order: by group, then the most port references first.
export function _traceRanked(nets) {
  return nets.slice().sort((a, b) => _netGroupRank(a.group) - _netGroupRank(b.group) || b.portRefs.length - a.portRefs.length);
}

async function _traceAutoSelect() {
  if (!_nets.autoGlow) return;
  for (let i = 0; i < 30 && !_traceNets.length; i++) await new Promise((r) => setTimeout(r, 100));
  if (!_nets.autoGlow || !_nets.active || !_traceNets.length) return;
  selectNet(_traceRanked(_traceNets)[0].id);
}

function _traceShowPanel(show) {
  const panel = document.getElementById('trace-overlay');
  if (panel) panel.style.display = show && !walkthroughActive() ? 'flex' : 'none';
  _mark('tb-trace', show);
  if (show) enableTraceMode().then(() => _traceAutoSelect()).catch((err) => console.warn('[nets] could not enable:', err));
  else disableTraceMode();
}

export function _velkNetsOff() {
  try {
    _traceShowPanel(false);
  } catch (_) {
    // the walkthrough ends either way
  }
}

export function wireNetsPanel() {
  const panel = document.getElementById('trace-overlay');
  const header = document.getElementById('trace-header');
  if (!panel || !header) return;
  const toggleCollapsed = wireFloatingPanel(panel, header);
  const on = onPanelAction;
  on('tb-trace', () => _traceShowPanel(panel.style.display === 'none'));
  on('trace-hide', () => _traceShowPanel(false));
  on('trace-collapse', toggleCollapsed);
  on('trace-clear', () => selectNet(null));
  on('trace-glow', (el) => {
    _nets.autoGlow = !_nets.autoGlow;
    el.classList.toggle('active', _nets.autoGlow);
    if (!_nets.autoGlow) selectNet(null);
    else if (_nets.selected === null) _traceAutoSelect();
  });
}
