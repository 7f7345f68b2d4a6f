// ---- Board-surface overlays ------------------------------------------------------------
// The GLB carries the board's surface as one baked texture per face. These
// switches turn it off and on, and an optional vector rendering from
// circuit.json (silkscreen strokes and text, pads, hole rings, solder mask)
// can be built on demand; it is not built at load because dense boards
// would need tens of thousands of tubes.

import { boardBottomZ, boardTopZ } from '../core/board-frame.js';
import { fetchCircuitJson } from '../core/circuit.js';
import { num } from '../core/format.js';
import { pcbBoardOf } from '../core/pcb-board.js';
import { babylon, currentScene, requestFrame } from '../core/scene.js';
import { _netDispose } from '../nets/mode.js';

export const _surface = {
  vector: false,
  baked: true,
  silk: { top: true, bottom: true },
  mask: { top: true, bottom: true },
  meshes: [],
  side: { top: [], bottom: [] },
  maskHalf: { top: [], bottom: [] },
  materials: [],
};

function _surfaceEnable(list, on) {
  for (const m of list) if (!m.isDisposed()) m.setEnabled(on);
}

function _surfaceApply() {
  for (const side of ['top', 'bottom']) {
    _surfaceEnable(_surface.side[side], _surface.vector && _surface.silk[side]);
    _surfaceEnable(_surface.maskHalf[side], _surface.vector && _surface.mask[side]);
  }
  const scene = currentScene();
  if (scene) {
    for (const t of scene.textures) if (String(t.name || '').includes('Material')) t.level = _surface.baked ? 1 : 0;
    requestFrame(); // texture levels have no hook
  }
  const mark = (selector, on) => {
    for (const el of document.querySelectorAll(selector)) el.classList.toggle('active', !!on);
  };
  mark('.co-silk-btn[data-silksource="vector"]', _surface.vector);
  mark('.co-silk-btn[data-silksource="baked"]', _surface.baked);
  for (const side of ['top', 'bottom']) {
    mark('.co-silklayer-btn[data-silklayer="' + side + '"]', _surface.silk[side]);
    mark('.co-mask-btn[data-maskside="' + side + '"]', _surface.mask[side]);
  }
}

export function setSilkSourceVisible(source, on) {
  if (source === 'vector' || source === 'baked') _surface[source] = !!on;
  _surfaceApply();
}

export function setSilkLayerVisible(layer, on) {
  if (layer === 'top' || layer === 'bottom') _surface.silk[layer] = !!on;
  _surfaceApply();
}

export function setMaskLayerVisible(side, on) {
  if (side === 'top' || side === 'bottom') _surface.mask[side] = !!on;
  _surfaceApply();
}

export function setSilkscreenMode(mode) {
  _surface.vector = mode === 'vector' || mode === 'both';
  _surface.baked = mode === 'baked' || mode === 'both';
  _surfaceApply();
}

export function setVectorSilkscreenVisible(on) {
  setSilkscreenMode(on ? 'both' : 'baked');
}

export function setBakedTextureVisible(on) {
  setSilkscreenMode(on ? 'both' : 'vector');
}

// ---- stroke text -------------------------------------------------------------------------
// Segments [[x1, y1], [x2, y2]] of a silkscreen text, in board millimetres,
// drawn with the stroke alphabet (the page's, unless one is given).
export function _textToLines(el, alphabet) {
  const A = alphabet || window.TscircuitAlphabet;
  if (!A || !el) return [];
  const text = typeof el.text === 'string' ? el.text : '';
  const s = num(el.font_size, 0.5);
  const anchor = el.anchor_position || {};
  const x0 = num(anchor.x, 0);
  const y0 = num(anchor.y, 0);
  const align = typeof el.anchor_alignment === 'string' ? el.anchor_alignment : 'center';
  const rot = (num(el.ccw_rotation, 0) * Math.PI) / 180;
  const mirror = el.layer === 'bottom';
  const advances = A.glyphAdvanceRatio || {};
  const glyphW = num(A.glyphWidthRatio, 0.692);
  const spaceW = num(A.spaceWidthRatio, 0.692);
  const lines = A.lineAlphabet || A.glyphLineAlphabet || {};
  const advance = (ch) => (ch === ' ' ? spaceW : num(advances[ch], glyphW));
  const chars = Array.from(text);
  const width = chars.reduce((sum, ch) => sum + advance(ch), 0) * s;
  let pen = align === 'center' ? x0 - width / 2 : align === 'right' ? x0 - width : x0;
  const cos = Math.cos(rot);
  const sin = Math.sin(rot);
  const place = (gx, gy) => {
    // The alphabet's y grows upwards; 1 − y is the glyph box's downward y,
    // whose 0.625 sits on the anchor.
    let dx = pen + gx * s - x0;
    const dy = (gy - 0.375) * s;
    if (mirror) dx = -dx;
    return [x0 + dx * cos - dy * sin, y0 + dx * sin + dy * cos];
  };
  const out = [];
  for (const ch of chars) {
    if (ch !== ' ') {
      const segs = lines[ch] || lines[ch.toUpperCase()] || [];
      for (const g of segs) out.push([place(g.x1, g.y1), place(g.x2, g.y2)]);
    }
    pen += advance(ch) * s;
  }
  return out;
}

function _surfaceSide(el) {
  return el.layer === 'bottom' ? 'bottom' : 'top';
}

// Silkscreen strokes of circuit.json elements per side: { top, bottom },
// each a list of { pts: [[x, y], ...], width } in board millimetres.
export function _silkscreenPolylines(els, alphabet) {
  const polylines = { top: [], bottom: [] };
  for (const el of els) {
    if (el.type === 'pcb_silkscreen_path') {
      const route = Array.isArray(el.route) ? el.route.filter((p) => p && typeof p.x === 'number' && typeof p.y === 'number') : [];
      if (route.length >= 2) polylines[_surfaceSide(el)].push({ pts: route.map((p) => [p.x, p.y]), width: num(el.stroke_width, 0.11) });
    } else if (el.type === 'pcb_silkscreen_circle') {
      const c = el.center;
      const r = el.radius;
      if (!c || typeof c.x !== 'number' || typeof c.y !== 'number' || typeof r !== 'number') continue;
      const n = Math.max(12, Math.ceil(r * 24));
      const pts = [];
      for (let k = 0; k < n; k++) pts.push([c.x + r * Math.cos((2 * Math.PI * k) / n), c.y + r * Math.sin((2 * Math.PI * k) / n)]);
      pts.push(pts[0]);
      polylines[_surfaceSide(el)].push({ pts, width: num(el.stroke_width, 0.066) });
    } else if (el.type === 'pcb_silkscreen_text') {
      const width = num(el.font_size, 0.5) * 0.09;
      for (const seg of _textToLines(el, alphabet)) polylines[_surfaceSide(el)].push({ pts: seg, width });
    }
  }
  return polylines;
}

// ---- the vector overlay ----------------------------------------------------------------
function _surfaceDispose() {
  for (const x of [..._surface.meshes, ..._surface.materials]) _netDispose(x);
  _surface.meshes = [];
  _surface.materials = [];
  _surface.side = { top: [], bottom: [] };
  _surface.maskHalf = { top: [], bottom: [] };
}

export async function buildSilkscreenOverlays() {
  const B = babylon();
  const scene = currentScene();
  if (!B || !scene) return;
  _surfaceDispose();
  const cj = await fetchCircuitJson();
  if (!cj) return;
  const els = cj.filter((e) => e && typeof e === 'object');
  const topZ = boardTopZ();
  const bottomZ = boardBottomZ();
  const height = { top: topZ + 0.03, bottom: bottomZ - 0.03 };
  const material = (name, rgb) => {
    const mat = new B.StandardMaterial(name, scene);
    mat.disableLighting = true;
    mat.diffuseColor = new B.Color3(0, 0, 0);
    mat.specularColor = new B.Color3(0, 0, 0);
    mat.emissiveColor = new B.Color3(rgb[0], rgb[1], rgb[2]);
    _surface.materials.push(mat);
    return mat;
  };
  const mats = {
    silk: { top: material('silkMat-top', [0.92, 0.92, 0.92]), bottom: material('silkMat-bottom', [0.92, 0.92, 0.92]) },
    copper: { top: material('silkCopper-top', [0.92, 0.78, 0.32]), bottom: material('silkCopper-bottom', [0.92, 0.78, 0.32]) },
    mask: material('maskMat', [0.035, 0.18, 0.07]),
  };
  const keep = (mesh, list) => {
    _surface.meshes.push(mesh);
    list.push(mesh);
    return mesh;
  };

  // solder mask: two halves of the board's body
  const board = pcbBoardOf(els) || {};
  const bw = num(board.width, 130);
  const bh = num(board.height, 130);
  const mid = (topZ + bottomZ) / 2;
  const half = topZ - mid - 0.005;
  for (const [side, name, cz] of [['top', 'maskBodyTop', mid + half / 2], ['bottom', 'maskBodyBot', mid - half / 2]]) {
    const box = B.MeshBuilder.CreateBox(name, { width: bw, height: bh, depth: half }, scene);
    box.position.set(0, 0, cz);
    box.material = mats.mask;
    box.isPickable = false;
    keep(box, _surface.maskHalf[side]);
  }

  const polylines = _silkscreenPolylines(els);
  for (const side of ['top', 'bottom']) {
    const z = height[side];
    const tubes = [];
    for (const { pts, width } of polylines[side]) {
      if (pts.length < 2) continue;
      const path = pts.map(([x, y]) => new B.Vector3(x, y, z));
      tubes.push(B.MeshBuilder.CreateTube('silkTube', { path, radius: Math.max(0.03, width / 2), tessellation: 4, cap: 0 }, scene));
    }
    if (!tubes.length) continue;
    const merged = B.Mesh.MergeMeshes(tubes, true, true);
    if (!merged) continue;
    merged.name = (side === 'top' ? 'silkTop' : 'silkBot') + '_merged';
    merged.material = mats.silk[side];
    merged.renderingGroupId = 1;
    merged.isPickable = false;
    keep(merged, _surface.side[side]);
  }

  // copper pads
  let pads = 0;
  for (const pad of els) {
    if (pad.type !== 'pcb_smtpad' || typeof pad.x !== 'number' || typeof pad.y !== 'number') continue;
    const side = _surfaceSide(pad);
    const z = side === 'top' ? height.top - 0.01 : height.bottom + 0.01;
    const shape = pad.shape;
    let mesh = null;
    if (shape === undefined || shape === 'rect' || shape === 'rotated_rect' || shape === 'oval') {
      const size = (v) => num(v, typeof pad.radius === 'number' ? 2 * pad.radius : 0.5);
      mesh = B.MeshBuilder.CreateBox('pad', { width: size(pad.width), height: size(pad.height), depth: 0.02 }, scene);
      mesh.rotation.z = (num(pad.ccw_rotation, num(pad.rotation, 0)) * Math.PI) / 180;
    } else if (shape === 'circle') {
      mesh = B.MeshBuilder.CreateDisc('pad', { radius: num(pad.radius, 0.3), tessellation: 24, sideOrientation: 2 }, scene);
    }
    if (!mesh) continue;
    mesh.position.set(pad.x, pad.y, z);
    mesh.material = mats.copper[side];
    mesh.renderingGroupId = 1;
    mesh.isPickable = false;
    keep(mesh, _surface.side[side]);
    pads++;
  }

  // hole rings on both sides
  let holes = 0;
  for (const h of els) {
    if ((h.type !== 'pcb_plated_hole' && h.type !== 'pcb_hole') || typeof h.x !== 'number' || typeof h.y !== 'number') continue;
    const o = num(h.outer_diameter, num(h.hole_diameter, 1.0)) / 2;
    const i = num(h.hole_diameter, num(h.outer_diameter, 0.6)) / 2;
    const ringR = (o + i) / 2;
    const tubeR = Math.max(0.04, o - i) / 2;
    for (const [side, z] of [['top', height.top - 0.005], ['bottom', height.bottom + 0.005]]) {
      const path = [];
      for (let k = 0; k <= 24; k++) {
        const t = (2 * Math.PI * k) / 24;
        path.push(new B.Vector3(h.x + ringR * Math.cos(t), h.y + ringR * Math.sin(t), z));
      }
      const ring = B.MeshBuilder.CreateTube('holeRing', { path, radius: tubeR, tessellation: 4, cap: 0 }, scene);
      ring.material = mats.copper[side];
      ring.renderingGroupId = 1;
      ring.isPickable = false;
      keep(ring, _surface.side[side]);
    }
    holes++;
  }
  console.log('[3d] silkscreen vector: top=' + polylines.top.length + ' bot=' + polylines.bottom.length
    + ' polylines; pads=' + pads + ' holes=' + holes);
}
