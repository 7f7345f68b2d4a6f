// ---- Measure --------------------------------------------------------------------------------
// Two picks on the 3D board give the straight distance, the signed X, Y and Z
// offsets a probing workcell moves by, and between two board edges their
// angle. Smart picks snap to the feature table's real geometry.

import { _toggleTool, _toolHover, _toolPick, clearHover, registerCanvasTool } from './canvas-tools.js';
import { _color3, _disposeMesh, _segmentDistance, disposeFeatureOutline, drawFeatureOutline, featureByName, featureSurfaceZ, featureTable, findNearestPcbFeature, overlayMaterial, overlayMesh, overlayTube } from './feature-table.js';
import { mapSx, mapSy } from '../core/board-frame.js';
import { element, typingTarget } from '../core/dom.js';
import { errorText, formatLength, formatSignedLength } from '../core/format.js';
import { _mark, toast } from '../core/notes.js';
import { babylon, currentCamera, currentScene, currentViewer } from '../core/scene.js';
import { publishValue } from '../core/window-values.js';
import { onPanelAction, wireFloatingPanel } from '../shell/floating.js';
import { _measureHlApply, _measureHlClear } from '../viewer/scene-layers.js';

let measureActive = false;
let measureFilter = 'smart'; // what a click picks: "smart", "point", "edge" or "body"
let measurePrecision = 3; // decimals of every length shown
let measureSecondary = 'mil'; // the second unit: "none", "in" or "mil"

publishValue('measureFilter', () => measureFilter, (v) => { measureFilter = v; });
publishValue('measurePrecision', () => measurePrecision, (v) => { measurePrecision = v; });
publishValue('measureSecondary', () => measureSecondary, (v) => { measureSecondary = v; });

let measureShowSnap = false;
export const measureSelections = [];
const MEASURE_COLOURS = [[0.5, 0.83, 0.78], [0.94, 0.38, 0.17]];
const MEASURE_HOVER = [0.5, 0.95, 0.9];
const _MEASURE_LEGS = [['dx', 'measureDx', [1.0, 0.35, 0.35]], ['dy', 'measureDy', [0.35, 0.85, 0.45]], ['dz', 'measureDz', [0.35, 0.65, 1.0]]];
export const _measure = {
  hoverFeature: null,
  hoverOutline: null,
  preview: null,
  hoverEdge: null,
  hoverEdgeMesh: null,
  tinted: null,
  snapDots: null,
  results: [],
  labelObserver: null,
  identity: null,
};

// Lengths in the HUD's current precision and second unit.
export function fmt(mm) {
  return formatLength(mm, measurePrecision, measureSecondary);
}

export function fmtSigned(mm) {
  return formatSignedLength(mm, measurePrecision, measureSecondary);
}

function _mbEl(id) {
  return document.getElementById(id);
}

// ---- scene helpers ---------------------------------------------------------------------
function _measureSphere(name, diameter, pos, rgb, alpha) {
  const m = babylon().MeshBuilder.CreateSphere(name, { diameter, segments: 12 }, currentScene());
  m.position.copyFrom(pos);
  return overlayMesh(m, overlayMaterial(name, rgb, alpha));
}

function _measureTube(name, a, b, radius, sides, rgb, alpha) {
  const m = overlayTube(name, [a, b], radius, sides, rgb, alpha);
  m.alwaysSelectAsActiveMesh = true;
  return m;
}

function _removeBeforeRender(observer) {
  const scene = currentScene();
  try {
    if (observer && scene) scene.onBeforeRenderObservable.remove(observer);
  } catch (_) {
    // gone with its scene
  }
}

function _worldVertices(mesh) {
  const B = babylon();
  if (!B || typeof mesh.getVerticesData !== 'function') return null;
  // the position kind by name: the library does not export VertexBuffer
  const data = mesh.getVerticesData('position');
  if (!data || !data.length) return null;
  const wm = mesh.computeWorldMatrix(true);
  const out = [];
  for (let i = 0; i + 2 < data.length; i += 3) {
    out.push(B.Vector3.TransformCoordinates(new B.Vector3(data[i], data[i + 1], data[i + 2]), wm));
  }
  return out;
}

export function _snappedPoint(mesh, point) {
  const verts = _worldVertices(mesh);
  let best = null;
  let bestD = 4;
  for (const v of verts || []) {
    const d = (v.x - point.x) ** 2 + (v.y - point.y) ** 2 + (v.z - point.z) ** 2;
    if (d < bestD) {
      bestD = d;
      best = v;
    }
  }
  return best ? best.clone() : point.clone();
}

function _pointSegmentDistance(p, a, b) {
  const ab = b.subtract(a);
  const len2 = ab.lengthSquared();
  const t = len2 === 0 ? 0 : Math.max(0, Math.min(1, p.subtract(a).dot(ab) / len2));
  return p.subtract(a.add(ab.scale(t))).length();
}

export function _nearestEdge(mesh, point) {
  const verts = _worldVertices(mesh);
  const indices = typeof mesh.getIndices === 'function' ? mesh.getIndices() : null;
  if (!verts || !indices || !indices.length) return null;
  let best = null;
  let bestD = Infinity;
  for (let t = 0; t + 2 < indices.length; t += 3) {
    for (const [i, j] of [[0, 1], [1, 2], [2, 0]]) {
      const a = verts[indices[t + i]];
      const b = verts[indices[t + j]];
      if (!a || !b) continue;
      const d = _pointSegmentDistance(point, a, b);
      if (d < bestD) {
        bestD = d;
        best = { a: a.clone(), b: b.clone() };
      }
    }
  }
  if (best) best.length = best.b.subtract(best.a).length();
  return best;
}

function _placeSnapDots(mesh, point) {
  const B = babylon();
  const scene = currentScene();
  if (!_measure.snapDots) {
    const mat = overlayMaterial('snapDot', MEASURE_HOVER, 0.9);
    _measure.snapDots = [];
    for (let i = 0; i < 40; i++) {
      const dot = B.MeshBuilder.CreateSphere('snapDot' + i, { diameter: 0.6, segments: 6 }, scene);
      overlayMesh(dot, mat);
      dot.setEnabled(false);
      _measure.snapDots.push(dot);
    }
  }
  const seen = new Set();
  let used = 0;
  for (const v of _worldVertices(mesh) || []) {
    if (used >= 40) break;
    if (B.Vector3.Distance(v, point) > 8) continue;
    const key = v.x.toFixed(2) + ',' + v.y.toFixed(2) + ',' + v.z.toFixed(2);
    if (seen.has(key)) continue;
    seen.add(key);
    const dot = _measure.snapDots[used++];
    dot.position.copyFrom(v);
    dot.setEnabled(true);
  }
  for (let i = used; i < 40; i++) _measure.snapDots[i].setEnabled(false);
}

function _hideSnapDots() {
  for (const dot of _measure.snapDots || []) {
    try {
      dot.setEnabled(false);
    } catch (_) {
      // gone with its scene
    }
  }
}

// The segment gap of two board edges: they never cross, so the smallest
// end-point-to-segment distance (0 for adjacent edges).
function _segmentGap(a1, b1, a2, b2) {
  return Math.min(
    _segmentDistance(a1.x, a1.y, a2, b2),
    _segmentDistance(b1.x, b1.y, a2, b2),
    _segmentDistance(a2.x, a2.y, a1, b1),
    _segmentDistance(b2.x, b2.y, a1, b1),
  );
}

// ---- hover ----------------------------------------------------------------------------
function _measureDropPreview() {
  if (_measure.preview) _measure.preview.setEnabled(false);
}

function _measureDropEdgePreview() {
  _disposeMesh(_measure.hoverEdgeMesh);
  _measure.hoverEdgeMesh = null;
  _measure.hoverEdge = null;
}

function _measureOwnsTint(mesh) {
  return measureSelections.find((s) => s.tinted === mesh) || null;
}

function _measureDropBodyPreview() {
  const mesh = _measure.tinted;
  _measure.tinted = null;
  if (!mesh) return;
  const owner = _measureOwnsTint(mesh);
  if (owner) _measureHlApply(mesh, _color3(babylon(), owner.colour));
  else _measureHlClear(mesh);
}

function _measureDropHoverOutline() {
  disposeFeatureOutline(_measure.hoverOutline);
  _measure.hoverOutline = null;
  _measure.hoverFeature = null;
}

export function _measureClearHover() {
  _measureDropHoverOutline();
  _measureDropPreview();
  _measureDropEdgePreview();
  _measureDropBodyPreview();
  _hideSnapDots();
}

export function _handleMeasureHover(clientX, clientY) {
  if (!measureActive || measureSelections.length >= 2) {
    _measureClearHover();
    return;
  }
  const hit = _toolPick(clientX, clientY);
  if (!hit) {
    _measureClearHover();
    return;
  }
  const mesh = hit.pickedMesh;
  const point = hit.pickedPoint;
  if (measureShowSnap) _placeSnapDots(mesh, point);
  else _hideSnapDots();
  const B = babylon();
  if (measureFilter === 'smart') {
    const f = findNearestPcbFeature(point);
    if (!f) {
      _measureDropHoverOutline();
      return;
    }
    if (f === _measure.hoverFeature) return;
    _measureDropHoverOutline();
    _measure.hoverFeature = f;
    // a picked feature keeps its own mark
    if (!measureSelections.some((s) => s.feature === f)) _measure.hoverOutline = drawFeatureOutline(f, MEASURE_HOVER);
  } else if (measureFilter === 'point') {
    _measureDropBodyPreview();
    _measureDropEdgePreview();
    const at = _snappedPoint(mesh, point);
    if (!_measure.preview || _measure.preview.isDisposed()) {
      _measure.preview = _measureSphere('measurePreview', 2.5, at, MEASURE_HOVER, 0.85);
    }
    _measure.preview.position.copyFrom(at);
    _measure.preview.setEnabled(true);
  } else if (measureFilter === 'edge') {
    _measureDropPreview();
    _measureDropBodyPreview();
    const edge = _nearestEdge(mesh, point);
    _measureDropEdgePreview();
    if (!edge || edge.length === 0) return;
    _measure.hoverEdge = edge;
    _measure.hoverEdgeMesh = _measureTube('measureHoverEdge', edge.a, edge.b, 0.25, 8, MEASURE_HOVER);
  } else if (measureFilter === 'body') {
    _measureDropPreview();
    _measureDropEdgePreview();
    if (_measure.tinted !== mesh) _measureDropBodyPreview();
    _measure.tinted = mesh;
    _measureHlApply(mesh, _color3(B, MEASURE_COLOURS[0]));
  }
}

// ---- selections -------------------------------------------------------------------------
function _identityMatrix() {
  const B = babylon();
  const scene = currentScene();
  if (!_measure.identity || _measure.identity.isDisposed()) {
    const box = B.MeshBuilder.CreateBox('_identityMatrixHolder', { size: 0.0001 }, scene);
    box.isVisible = false;
    box.isPickable = false;
    box.setEnabled(false);
    _measure.identity = box;
  }
  return _measure.identity.computeWorldMatrix(true);
}

// A world point in the 3D panel's CSS pixels, or null.
function _measureScreen(pos) {
  const B = babylon();
  const scene = currentScene();
  const cam = currentCamera();
  if (!B || !scene || !cam) return null;
  const engine = scene.getEngine();
  const canvas = engine.getRenderingCanvas();
  const panel = document.getElementById('panel-3d');
  if (!canvas || !panel) return null;
  const w = engine.getRenderWidth();
  const h = engine.getRenderHeight();
  const p = B.Vector3.Project(pos, _identityMatrix(), scene.getTransformMatrix(), cam.viewport.toGlobal(w, h));
  const rect = canvas.getBoundingClientRect();
  const host = panel.getBoundingClientRect();
  return { x: rect.left - host.left + (p.x * rect.width) / w, y: rect.top - host.top + (p.y * rect.height) / h };
}

function _placeHud(el, at) {
  if (!el || !at) return;
  el.style.left = Math.round(at.x) + 'px';
  el.style.top = Math.round(at.y) + 'px';
}

function _measureDetachTag(sel) {
  _removeBeforeRender(sel.tagObserver);
  sel.tagObserver = null;
}

function _hideTags() {
  for (const id of ['mb-hud-1', 'mb-hud-2']) {
    const el = _mbEl(id);
    if (el) el.style.display = 'none';
  }
}

function _measureAttachTag(sel, index) {
  const el = _mbEl('mb-hud-' + index);
  const scene = currentScene();
  if (!el || !scene) return;
  _measureDetachTag(sel);
  el.textContent = String(index);
  el.style.display = 'block';
  sel.tagObserver = scene.onBeforeRenderObservable.add(() => _placeHud(el, _measureScreen(sel.pos)));
  _placeHud(el, _measureScreen(sel.pos));
}

function _reattachTags() {
  _hideTags();
  measureSelections.forEach((s, i) => {
    if (s.tagged) _measureAttachTag(s, i + 1);
  });
}

function _disposeSelection(sel) {
  _measureDetachTag(sel);
  _disposeMesh(sel.marker);
  disposeFeatureOutline(sel.extra);
  if (sel.tinted) _measureHlClear(sel.tinted);
  sel.marker = null;
  sel.extra = null;
  sel.tinted = null;
}

function _measureMarker(sel, index) {
  sel.marker = _measureSphere('measureSel' + index, 2.0, sel.pos, sel.colour, 0.55);
}

function _featureWorldPos(f) {
  const B = babylon();
  return new B.Vector3(f.x * mapSx(), f.y * mapSy(), featureSurfaceZ(f));
}

function _commitPick(e) {
  if (!measureActive || !currentViewer()) return;
  const target = e.target instanceof Element ? e.target : null;
  const wrap = document.getElementById('viewer-wrap');
  if (!target || !wrap || !wrap.contains(target)) return;
  if (target.closest('#measure-bar, #toolbar, #comp-overlay')) return;
  if (measureSelections.length >= 2) return;
  const down = _toolHover.down;
  _toolHover.down = null;
  if (down && (e.clientX - down.x) ** 2 + (e.clientY - down.y) ** 2 > 25) return; // an orbit
  const hit = _toolPick(e.clientX, e.clientY);
  if (!hit) return;
  const index = measureSelections.length + 1;
  const colour = MEASURE_COLOURS[index - 1];
  const B = babylon();
  const sel = { type: 'point', pos: null, colour, tagged: true };
  if (measureFilter === 'smart') {
    const f = _measure.hoverFeature || findNearestPcbFeature(hit.pickedPoint);
    _measureDropHoverOutline();
    if (f) {
      sel.type = f.kind;
      sel.feature = f;
      sel.pos = _featureWorldPos(f);
      sel.extra = drawFeatureOutline(f, colour);
      if (f.kind !== 'chip') _measureMarker(sel, index);
    } else {
      sel.pos = hit.pickedPoint.clone();
      _measureMarker(sel, index);
    }
  } else if (measureFilter === 'point') {
    sel.pos = _snappedPoint(hit.pickedMesh, hit.pickedPoint);
    _measureMarker(sel, index);
  } else if (measureFilter === 'edge') {
    const edge = _measure.hoverEdge || _nearestEdge(hit.pickedMesh, hit.pickedPoint);
    if (!edge) return;
    _measureDropEdgePreview();
    sel.type = 'edge';
    sel.pos = edge.a.add(edge.b).scale(0.5);
    sel.length = edge.length;
    _measureMarker(sel, index);
    sel.extra = _measureTube('measureEdge' + index, edge.a, edge.b, 0.25, 8, colour);
  } else {
    const mesh = hit.pickedMesh;
    mesh.computeWorldMatrix(true);
    const bb = mesh.getBoundingInfo().boundingBox;
    sel.type = 'body';
    sel.pos = bb.centerWorld.clone();
    sel.bboxX = bb.maximumWorld.x - bb.minimumWorld.x;
    sel.bboxY = bb.maximumWorld.y - bb.minimumWorld.y;
    sel.bboxZ = bb.maximumWorld.z - bb.minimumWorld.z;
    if (_measure.tinted === mesh) _measure.tinted = null; // the hover forgets it
    sel.tinted = mesh;
    _measureHlApply(mesh, _color3(B, colour));
  }
  measureSelections.push(sel);
  _measureAttachTag(sel, index);
  _mbEl('measure-bar').classList.add('has-any');
  recomputeDistance();
  renderSelections();
}

// ---- results ----------------------------------------------------------------------------
function _selLabel(s) {
  const f = s.feature;
  switch (s.type) {
    case 'pad': return f.label || (f.owner || '?') + ' pad';
    case 'hole': return 'hole (' + (f.owner || '?') + ')';
    case 'chip': return f.name || '?';
    case 'board_edge': return f.label || 'board edge';
    case 'edge': return 'mesh edge';
    case 'body': return 'mesh body';
    default: return 'point (' + s.pos.x.toFixed(1) + ',' + s.pos.y.toFixed(1) + ')';
  }
}

function _stopLabelObserver() {
  _removeBeforeRender(_measure.labelObserver);
  _measure.labelObserver = null;
}

function _clearResultsDisplay() {
  _stopLabelObserver();
  for (const m of _measure.results.splice(0)) _disposeMesh(m);
  for (const id of ['mb-hud-d', 'mb-hud-dx', 'mb-hud-dy', 'mb-hud-dz']) {
    const el = _mbEl(id);
    if (el) el.style.display = 'none';
  }
}

function _showRow(key, on, text) {
  const v = _mbEl('mb-' + key);
  const k = document.querySelector('#measure-bar .mb-k-' + key);
  if (v) {
    v.textContent = text;
    v.style.display = on ? '' : 'none';
  }
  if (k) k.style.display = on ? '' : 'none';
}

export function recomputeDistance() {
  const bar = _mbEl('measure-bar');
  if (measureSelections.length < 2) {
    bar.classList.remove('has-results');
    for (const id of ['mb-distance', 'mb-angle', 'mb-dx', 'mb-dy', 'mb-dz', 'mb-what']) _mbEl(id).textContent = '—';
    for (const key of ['dx', 'dy', 'dz']) _showRow(key, true, '—');
    _clearResultsDisplay();
    return;
  }
  const [s1, s2] = measureSelections;
  let distance;
  let angle = 0;
  if (s1.type === 'board_edge' && s2.type === 'board_edge') {
    const sx = mapSx();
    const sy = mapSy();
    const map = (p) => ({ x: p.x * sx, y: p.y * sy });
    const [a1, b1, a2, b2] = [s1.feature.a, s1.feature.b, s2.feature.a, s2.feature.b].map(map);
    distance = _segmentGap(a1, b1, a2, b2);
    const u = { x: b1.x - a1.x, y: b1.y - a1.y };
    const w = { x: b2.x - a2.x, y: b2.y - a2.y };
    const lu = Math.hypot(u.x, u.y);
    const lw = Math.hypot(w.x, w.y);
    if (lu > 0 && lw > 0) angle = (Math.acos(Math.min(1, Math.abs(u.x * w.x + u.y * w.y) / (lu * lw))) * 180) / Math.PI;
  } else {
    distance = s2.pos.subtract(s1.pos).length();
  }
  const d = { dx: s2.pos.x - s1.pos.x, dy: s2.pos.y - s1.pos.y, dz: s2.pos.z - s1.pos.z };
  const shown = { dx: Math.abs(d.dx) >= 0.001, dy: Math.abs(d.dy) >= 0.001, dz: Math.abs(d.dz) > 0.1 };
  for (const key of ['dx', 'dy', 'dz']) _showRow(key, shown[key], shown[key] ? fmtSigned(d[key]) : '—');
  _mbEl('mb-distance').textContent = fmt(distance);
  _mbEl('mb-angle').textContent = angle.toFixed(Math.max(1, measurePrecision - 1)) + ' deg';
  const l1 = _selLabel(s1);
  const l2 = _selLabel(s2);
  _mbEl('mb-what').textContent = l1 + '  →  ' + l2;
  bar.classList.add('has-results');

  const hud = _mbEl('mb-hud-d');
  hud.replaceChildren(element('div', 'mb-hud-main', fmt(distance)), element('div', 'mb-hud-sub', l1 + ' → ' + l2));

  _clearResultsDisplay();
  const B = babylon();
  const p1 = s1.pos;
  const p2 = s2.pos;
  const corners = [p1, new B.Vector3(p2.x, p1.y, p1.z), new B.Vector3(p2.x, p2.y, p1.z), p2];
  const mids = {
    dx: new B.Vector3((p1.x + p2.x) / 2, p1.y, p1.z),
    dy: new B.Vector3(p2.x, (p1.y + p2.y) / 2, p1.z),
    dz: new B.Vector3(p2.x, p2.y, (p1.z + p2.z) / 2),
  };
  const labels = [{ el: hud, pos: p1.add(p2).scale(0.5) }];
  _MEASURE_LEGS.forEach(([key, name, rgb], i) => {
    if (!shown[key]) return;
    _measure.results.push(_measureTube(name, corners[i], corners[i + 1], 0.22, 8, rgb, 0.92));
    const el = _mbEl('mb-hud-' + key);
    el.textContent = 'Δ' + key.slice(1).toUpperCase() + ' ' + fmtSigned(d[key]);
    labels.push({ el, pos: mids[key] });
  });
  if (p2.subtract(p1).length() > 0) {
    _measure.results.push(_measureTube('measureDirect', p1, p2, 0.08, 6, MEASURE_COLOURS[0], 0.35));
  }
  for (const l of labels) l.el.style.display = 'block';
  const place = () => {
    const spots = labels.map((l) => ({ el: l.el, at: _measureScreen(l.pos) })).filter((s) => s.at);
    spots.sort((a, b) => a.at.y - b.at.y);
    for (let i = 1; i < spots.length; i++) {
      const prev = spots[i - 1].at;
      const cur = spots[i].at;
      if (Math.abs(cur.x - prev.x) < 180 && cur.y - prev.y < 28) cur.y = prev.y + 28;
    }
    for (const s of spots) _placeHud(s.el, s.at);
  };
  const scene = currentScene();
  if (scene) _measure.labelObserver = scene.onBeforeRenderObservable.add(place);
  place();
}

export function clearAllSelections() {
  for (const s of measureSelections.splice(0)) _disposeSelection(s);
  _hideTags();
  _mbEl('measure-bar').classList.remove('has-any');
  recomputeDistance();
  renderSelections();
}

function _removeSelection(sel) {
  const i = measureSelections.indexOf(sel);
  if (i < 0) return;
  _disposeSelection(sel);
  measureSelections.splice(i, 1);
  _reattachTags();
  recomputeDistance();
  renderSelections();
  if (!measureSelections.length) _mbEl('measure-bar').classList.remove('has-any');
}

// ---- selection blocks -----------------------------------------------------------------
function _selTypeLine(s) {
  const f = s.feature;
  switch (s.type) {
    case 'edge': return 'Edge selected';
    case 'body': return 'Body selected';
    case 'pad': return 'Pad · ' + f.label;
    case 'hole': return 'Hole · ' + f.label;
    case 'chip': return 'Chip · ' + f.label;
    case 'board_edge': return 'Board edge · ' + f.label;
    default: return 'Point selected';
  }
}

function _selRows(s) {
  const f = s.feature;
  const rows = [];
  if (s.type === 'edge' && typeof s.length === 'number') rows.push(['Length', fmt(s.length)]);
  else if (s.type === 'body') rows.push(['Width', fmt(s.bboxX)], ['Depth', fmt(s.bboxY)], ['Height', fmt(s.bboxZ)]);
  else if (s.type === 'pad') rows.push(['Width', fmt(f.w)], ['Height', fmt(f.h)], ['Layer', f.layer || 'top']);
  else if (s.type === 'hole') rows.push(['Outer Ø', fmt(f.diameter)], ['Drill Ø', fmt(f.drillDiameter)]);
  else if (s.type === 'chip') rows.push(['Name', f.name], ['Width', fmt(f.w)], ['Height', fmt(f.h)]);
  if (s.type === 'board_edge') {
    rows.push(['Length', fmt(f.length)]);
    const { a, b } = f;
    if (Math.abs(b.x - a.x) > Math.abs(b.y - a.y)) {
      rows.push(['Span', 'X: ' + fmt(Math.min(a.x, b.x)) + ' → ' + fmt(Math.max(a.x, b.x))], ['At Y', fmt(f.y)]);
    } else {
      rows.push(['Span', 'Y: ' + fmt(Math.min(a.y, b.y)) + ' → ' + fmt(Math.max(a.y, b.y))], ['At X', fmt(f.x)]);
    }
    return rows;
  }
  rows.push(['X', fmt(s.pos.x)], ['Y', fmt(s.pos.y)], ['Z', fmt(s.pos.z)]);
  return rows;
}

export function renderSelections() {
  const host = _mbEl('mb-selections');
  if (!host) return;
  host.textContent = '';
  measureSelections.forEach((s, i) => {
    const block = element('div', 'mb-sel');
    const head = element('div', 'mb-sel-head');
    head.append(element('span', 'mb-caret', '▾'), element('span', 'mb-sel-title', 'Selection ' + (i + 1)));
    const remove = element('span', 'mb-sel-remove', '×');
    remove.title = 'Remove this selection';
    remove.addEventListener('click', (e) => {
      e.stopPropagation();
      _removeSelection(s);
    });
    head.appendChild(remove);
    head.addEventListener('click', () => block.classList.toggle('collapsed'));
    block.appendChild(head);
    block.appendChild(element('div', 'mb-sel-type', _selTypeLine(s)));
    const rows = element('div', 'mb-sel-rows');
    for (const [k, v] of _selRows(s)) rows.append(element('span', 'mb-k', k), element('span', 'mb-v', v));
    block.appendChild(rows);
    host.appendChild(block);
  });
}

// ---- tool state -------------------------------------------------------------------------
// Hidden at load by its own style; "visible" marks it on.
function _showMeasureBar(on) {
  const bar = _mbEl('measure-bar');
  bar.classList.toggle('visible', on);
  bar.style.display = on ? '' : 'none';
}

export function disableMeasure() {
  if (!measureActive) return;
  measureActive = false;
  _mark('tb-measure', false);
  _showMeasureBar(false);
  clearAllSelections();
  _disposeMesh(_measure.preview);
  _measure.preview = null;
  clearHover();
}

export function toggleMeasure() {
  if (!_toggleTool('measure')) {
    toast('measure: off');
    return;
  }
  measureActive = true;
  _mark('tb-measure', true);
  _showMeasureBar(true);
  toast('measure: on');
}

export function measureBetween(nameA, nameB) {
  try {
    const pcbFeatures = featureTable();
    if (!Array.isArray(pcbFeatures) || !pcbFeatures.length) return { error: 'pcbFeatures not built yet' };
    if (!measureActive) toggleMeasure();
    clearAllSelections();
    const found = [];
    for (const name of [nameA, nameB]) {
      const f = featureByName(name);
      if (!f) return { error: 'feature "' + name + '" not found' };
      found.push(f);
    }
    found.forEach((f, i) => {
      const sel = { type: f.kind, feature: f, pos: _featureWorldPos(f), colour: MEASURE_COLOURS[i], tagged: false };
      sel.extra = drawFeatureOutline(f, MEASURE_COLOURS[i]);
      _measureMarker(sel, i + 1);
      measureSelections.push(sel);
    });
    _mbEl('measure-bar').classList.add('has-any');
    renderSelections();
    recomputeDistance();
    const d = measureSelections[1].pos.subtract(measureSelections[0].pos).length();
    return { ok: true, from: found[0].name, to: found[1].name, distance_mm: Math.round(1000 * d) / 1000 };
  } catch (err) {
    return { error: errorText(err) };
  }
}

// ---- HUD wiring -------------------------------------------------------------------------
export function wireMeasureHud() {
  registerCanvasTool('measure', { hover: _handleMeasureHover, clearHover: _measureClearHover, off: disableMeasure });
  const bar = _mbEl('measure-bar');
  const header = _mbEl('mb-header');
  if (!bar || !header) return;
  // the header's icons are links: they neither drag nor fold the HUD
  const fold = wireFloatingPanel(bar, header);
  onPanelAction('mb-minus', fold);
  onPanelAction('mb-dock', () => {});
  onPanelAction('mb-close', () => toggleMeasure());
  _mbEl('mb-clear').addEventListener('click', () => clearAllSelections());
  for (const btn of bar.querySelectorAll('.mb-filter')) {
    btn.addEventListener('click', () => {
      measureFilter = btn.dataset.filter;
      for (const other of bar.querySelectorAll('.mb-filter')) other.classList.toggle('active', other === btn);
      clearHover();
      toast('filter: ' + measureFilter);
    });
  }
  _mbEl('mb-precision').addEventListener('change', (e) => {
    measurePrecision = parseInt(e.target.value, 10) || 3;
    renderSelections();
    recomputeDistance();
  });
  _mbEl('mb-secondary').addEventListener('change', (e) => {
    measureSecondary = e.target.value;
    renderSelections();
    recomputeDistance();
  });
  _mbEl('mb-snap-check').addEventListener('change', (e) => {
    measureShowSnap = !!e.target.checked;
    if (!measureShowSnap) _hideSnapDots();
    toast('Show snap points: ' + (measureShowSnap ? 'on' : 'off'));
  });
  window.addEventListener('click', _commitPick);
  window.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || !measureActive || typingTarget(document.activeElement)) return;
    e.preventDefault();
    if (!measureSelections.length) {
      toggleMeasure();
      return;
    }
    _removeSelection(measureSelections[measureSelections.length - 1]);
    toast(measureSelections.length ? 'selection 2 removed' : 'all selections cleared');
  });
}
