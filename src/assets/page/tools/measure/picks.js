// ---- Measure: picks ------------------------------------------------------------------------
// A click on the board (not the end of an orbit) becomes a selection by the
// current filter: a feature, a snapped point, a mesh edge or a body.

import { _toolHover, _toolPick } from '../canvas-tools.js';
import { _color3, drawFeatureOutline, findNearestPcbFeature } from '../feature-table.js';
import { babylon, currentViewer } from '../../core/scene.js';
import { _measureHlApply } from '../../viewer/scene-layers.js';
import { _measureDropEdgePreview, _measureDropHoverOutline } from './hover.js';
import { _featureWorldPos, _measureTube, _nearestEdge, _snappedPoint } from './scene.js';
import { recomputeDistance } from './results.js';
import { _measureAttachTag, _measureMarker, renderSelections } from './selections.js';
import { MEASURE_COLOURS, _mbEl, _measure, measureSelections, measureSettings } from './state.js';

export function _commitPick(e) {
  if (!measureSettings.active || !currentViewer()) return;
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
  const filter = measureSettings.filter;
  if (filter === 'smart') {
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
  } else if (filter === 'point') {
    sel.pos = _snappedPoint(hit.pickedMesh, hit.pickedPoint);
    _measureMarker(sel, index);
  } else if (filter === 'edge') {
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
