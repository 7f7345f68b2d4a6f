// ---- Copper of the Nets x-ray -----------------------------------------------------------
// Every routed net rebuilt as flat copper: trace polygons, pads, via sleeves
// and plated holes, at the copper heights just outside the board's surfaces
// as the board frame knows them. Builds meshes and materials only; the mode
// keeps, shows and disposes them.

import { boardBottomZ, boardTopZ, mapSx, mapSy } from '../core/board-frame.js';
import { num } from '../core/format.js';
import { babylon } from '../core/scene.js';
import { glowLayer } from '../viewer/scene-layers.js';

export const NET_COPPER = {
  top: { rest: [0.70, 0.18, 0.14], selected: [1.00, 0.18, 0.10] },
  bottom: { rest: [0.14, 0.32, 0.75], selected: [0.20, 0.45, 1.00] },
  via: { rest: [0.20, 0.13, 0.07], selected: [0.55, 0.18, 0.85] },
};
export const NET_ALPHA = { rest: 0.82, dim: 0.08, selected: 1.0 };
export const COPPER_THICKNESS = 0.035; // mm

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

export function netMaterial(name, colour, alpha, scene) {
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

// World Z of top and bottom copper: a copper's thickness outside the board.
export function copperHeights() {
  return { top: boardTopZ() + COPPER_THICKNESS, bottom: boardBottomZ() - COPPER_THICKNESS };
}

// The resting looks that every net's copper shares.
export function sharedCopperMaterials(scene) {
  return {
    top: netMaterial('traceMat-top', NET_COPPER.top.rest, NET_ALPHA.rest, scene),
    bottom: netMaterial('traceMat-bottom', NET_COPPER.bottom.rest, NET_ALPHA.rest, scene),
    via: netMaterial('traceMat-via', NET_COPPER.via.rest, 1, scene),
  };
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
function _netPlatedHole(hole, names, heights, scene) {
  const sx = mapSx();
  const sy = mapSy();
  const k = Math.abs(sx);
  const x = num(hole.x, 0) * sx;
  const y = num(hole.y, 0) * sy;
  const outer = (num(hole.outer_diameter, 1.6) / 2) * k;
  const inner = (num(hole.hole_diameter, 1.0) / 2) * k;
  const ring = _netCircle(x, y, outer, 32);
  const drill = _netCircle(x, y, inner, 32).reverse();
  return [
    _netFlatMesh(names[0], ring, [drill], heights.top + 0.005, scene),
    _netFlatMesh(names[1], ring, [drill], heights.bottom - 0.005, scene),
    _netSleeve(names[2], x, y, 2 * inner, heights.bottom, heights.top, 24, scene),
  ].filter(Boolean);
}

function _netIsCircularHole(h) {
  return h.shape === undefined || h.shape === null || h.shape === 'circle';
}

// One net's wires, via sleeves, plated holes and pads.
function _netCopper(net, byId, holes, heights, mats, scene) {
  const sx = mapSx();
  const sy = mapSy();
  const k = Math.abs(sx);
  const layerZ = (layer) => (layer === 'bottom' ? heights.bottom : heights.top);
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
        layerZ(layer), scene);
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
          layerZ(from), layerZ(to), 16, scene);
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
    const id = hole.pcb_plated_hole_id;
    for (const m of _netPlatedHole(hole, ['plateTop-' + id, 'plateBot-' + id, 'plateSleeve-' + id], heights, scene)) {
      m.material = mats.via;
      meshes.push(_netTag(m, net.id, 'via'));
    }
  }
  for (const pad of net.pads) {
    if (typeof pad.x !== 'number') continue;
    const layer = pad.layer === 'bottom' ? 'bottom' : 'top';
    const z = layerZ(layer) + 0.005;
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
  return meshes;
}

// Plated holes on no listed net: copper of their own, not pickable.
function _orphanHoles(holes, portNet, heights, scene) {
  const mat = netMaterial('plateOrphanMat', NET_COPPER.via.rest, 1, scene);
  const meshes = [];
  let count = 0;
  for (const hole of holes) {
    if (!_netIsCircularHole(hole)) continue;
    if (hole.pcb_port_id && portNet.has(hole.pcb_port_id)) continue;
    const id = hole.pcb_plated_hole_id;
    count++;
    for (const m of _netPlatedHole(hole, ['plateOrphanTop-' + id, 'plateOrphanBot-' + id, 'plateOrphanSleeve-' + id], heights, scene)) {
      m.material = mat;
      m.isPickable = false;
      meshes.push(m);
    }
  }
  return { mat, meshes, count };
}

// All copper of a circuit.json document: the orphan plated holes, then each
// net's meshes (net id -> meshes, for nets that made any).
export function buildCopper(cj, nets, portNet, heights, mats, scene) {
  const byId = new Map();
  const holes = [];
  for (const e of cj) {
    if (!e || typeof e !== 'object') continue;
    if (e.type === 'pcb_trace') byId.set(e.pcb_trace_id, e);
    else if (e.type === 'pcb_plated_hole') holes.push(e);
  }
  const orphans = _orphanHoles(holes, portNet, heights, scene);
  const holesByNet = new Map(); // net id -> its circular plated holes
  for (const hole of holes) {
    const netId = portNet.get(hole.pcb_port_id);
    if (netId === undefined || !_netIsCircularHole(hole)) continue;
    if (!holesByNet.has(netId)) holesByNet.set(netId, []);
    holesByNet.get(netId).push(hole);
  }
  const byNet = new Map();
  for (const net of nets) {
    const meshes = _netCopper(net, byId, holesByNet.get(net.id) || [], heights, mats, scene);
    if (meshes.length) byNet.set(net.id, meshes);
  }
  return { orphans, byNet };
}
