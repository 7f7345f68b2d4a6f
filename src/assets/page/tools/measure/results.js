// ---- Measure: results ----------------------------------------------------------------------
// The distance of two selections: the HUD's rows, the direct line with its
// X, Y and Z legs in the scene, and their labels kept beside them each frame.

import { _disposeMesh } from '../feature-table.js';
import { mapSx, mapSy } from '../../core/board-frame.js';
import { element } from '../../core/dom.js';
import { babylon, currentScene } from '../../core/scene.js';
import { axisOffsets, boardEdgesApart, planarDistance, stackLabels } from './geometry.js';
import { _measureScreen, _measureTube, _placeHud, _removeBeforeRender } from './scene.js';
import { MEASURE_COLOURS, _mbEl, _measure, fmt, fmtSigned, measureSelections, measureSettings } from './state.js';

const _MEASURE_LEGS = [['dx', 'measureDx', [1.0, 0.35, 0.35]], ['dy', 'measureDy', [0.35, 0.85, 0.45]], ['dz', 'measureDz', [0.35, 0.65, 1.0]]];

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
    ({ distance, angle } = boardEdgesApart(s1.feature, s2.feature, mapSx(), mapSy()));
  } else if (s1.feature && s2.feature) {
    // board features lie in the board's plane; ΔZ still shows a side change
    distance = planarDistance(s1.pos, s2.pos);
  } else {
    distance = s2.pos.subtract(s1.pos).length();
  }
  const { d, shown } = axisOffsets(s1.pos, s2.pos);
  for (const key of ['dx', 'dy', 'dz']) _showRow(key, shown[key], shown[key] ? fmtSigned(d[key]) : '—');
  _mbEl('mb-distance').textContent = fmt(distance);
  _mbEl('mb-angle').textContent = angle.toFixed(Math.max(1, measureSettings.precision - 1)) + ' deg';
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
    const spots = stackLabels(labels.map((l) => ({ el: l.el, at: _measureScreen(l.pos) })).filter((s) => s.at));
    for (const s of spots) _placeHud(s.el, s.at);
  };
  const scene = currentScene();
  if (scene) _measure.labelObserver = scene.onBeforeRenderObservable.add(place);
  place();
}
