// ---- Measure: hover previews ---------------------------------------------------------------
// What the pointer would pick under the current filter: a feature's outline,
// a snapped point, a mesh edge or a tinted body, dropped as the pointer moves on.

import { _toolPick } from '../canvas-tools.js';
import { _color3, _disposeMesh, disposeFeatureOutline, drawFeatureOutline, findNearestPcbFeature } from '../feature-table.js';
import { babylon } from '../../core/scene.js';
import { _measureHlApply, _measureHlClear } from '../../viewer/scene-layers.js';
import { _hideSnapDots, _measureSphere, _measureTube, _nearestEdge, _placeSnapDots, _snappedPoint } from './scene.js';
import { MEASURE_COLOURS, MEASURE_HOVER, _measure, measureSelections, measureSettings } from './state.js';

function _measureDropPreview() {
  if (_measure.preview) _measure.preview.setEnabled(false);
}

export function _measureDropEdgePreview() {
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

export function _measureDropHoverOutline() {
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
  if (!measureSettings.active || measureSelections.length >= 2) {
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
  if (measureSettings.showSnap) _placeSnapDots(mesh, point);
  else _hideSnapDots();
  const B = babylon();
  const filter = measureSettings.filter;
  if (filter === 'smart') {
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
  } else if (filter === 'point') {
    _measureDropBodyPreview();
    _measureDropEdgePreview();
    const at = _snappedPoint(mesh, point);
    if (!_measure.preview || _measure.preview.isDisposed()) {
      _measure.preview = _measureSphere('measurePreview', 2.5, at, MEASURE_HOVER, 0.85);
    }
    _measure.preview.position.copyFrom(at);
    _measure.preview.setEnabled(true);
  } else if (filter === 'edge') {
    _measureDropPreview();
    _measureDropBodyPreview();
    const edge = _nearestEdge(mesh, point);
    _measureDropEdgePreview();
    if (!edge || edge.length === 0) return;
    _measure.hoverEdge = edge;
    _measure.hoverEdgeMesh = _measureTube('measureHoverEdge', edge.a, edge.b, 0.25, 8, MEASURE_HOVER);
  } else if (filter === 'body') {
    _measureDropPreview();
    _measureDropEdgePreview();
    if (_measure.tinted !== mesh) _measureDropBodyPreview();
    _measure.tinted = mesh;
    _measureHlApply(mesh, _color3(B, MEASURE_COLOURS[0]));
  }
}
