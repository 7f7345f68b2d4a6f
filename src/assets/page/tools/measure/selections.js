// ---- Measure: selections -------------------------------------------------------------------
// A selection's marks (its marker, its outline or tint, its numbered tag that
// follows it on screen) and the list's edits: clearing it, or removing one
// selection and renumbering the rest.

import { _disposeMesh, disposeFeatureOutline } from '../feature-table.js';
import { currentScene } from '../../core/scene.js';
import { _measureHlClear } from '../../viewer/scene-layers.js';
import { renderSelectionBlocks } from './blocks.js';
import { recomputeDistance } from './results.js';
import { _measureScreen, _measureSphere, _placeHud, _removeBeforeRender } from './scene.js';
import { _mbEl, measureSelections } from './state.js';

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

export function _measureAttachTag(sel, index) {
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

export function _measureMarker(sel, index) {
  sel.marker = _measureSphere('measureSel' + index, 2.0, sel.pos, sel.colour, 0.55);
}

export function renderSelections() {
  renderSelectionBlocks(_removeSelection);
}

export function clearAllSelections() {
  for (const s of measureSelections.splice(0)) _disposeSelection(s);
  _hideTags();
  _mbEl('measure-bar').classList.remove('has-any');
  recomputeDistance();
  renderSelections();
}

export function _removeSelection(sel) {
  const i = measureSelections.indexOf(sel);
  if (i < 0) return;
  _disposeSelection(sel);
  measureSelections.splice(i, 1);
  _reattachTags();
  recomputeDistance();
  renderSelections();
  if (!measureSelections.length) _mbEl('measure-bar').classList.remove('has-any');
}
