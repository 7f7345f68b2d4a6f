// ---- Measure ------------------------------------------------------------------------------
// Two picks on the 3D board give the straight distance, the signed X, Y and Z
// offsets a probing workcell moves by, and between two board edges their
// angle. Smart picks snap to the feature table's real geometry. This module
// turns the tool on and off and measures between two named features.

import { _toggleTool, clearHover } from '../canvas-tools.js';
import { _disposeMesh, drawFeatureOutline, featureByName, featureTable } from '../feature-table.js';
import { errorText } from '../../core/format.js';
import { _mark, toast } from '../../core/notes.js';
import { planarDistance } from './geometry.js';
import { recomputeDistance } from './results.js';
import { _featureWorldPos } from './scene.js';
import { _measureMarker, clearAllSelections, renderSelections } from './selections.js';
import { MEASURE_COLOURS, _mbEl, _measure, measureSelections, measureSettings } from './state.js';

// Hidden at load by its own style; "visible" marks it on.
function _showMeasureBar(on) {
  const bar = _mbEl('measure-bar');
  bar.classList.toggle('visible', on);
  bar.style.display = on ? '' : 'none';
}

export function disableMeasure() {
  if (!measureSettings.active) return;
  measureSettings.active = false;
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
  measureSettings.active = true;
  _mark('tb-measure', true);
  _showMeasureBar(true);
  toast('measure: on');
}

export function measureBetween(nameA, nameB) {
  try {
    const pcbFeatures = featureTable();
    if (!Array.isArray(pcbFeatures) || !pcbFeatures.length) return { error: 'pcbFeatures not built yet' };
    if (!measureSettings.active) toggleMeasure();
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
    // in the board's plane and in circuit.json's millimetres, whichever
    // side of the board each part is on
    const d = planarDistance(found[0], found[1]);
    return { ok: true, from: found[0].name, to: found[1].name, distance_mm: Math.round(1000 * d) / 1000 };
  } catch (err) {
    return { error: errorText(err) };
  }
}
