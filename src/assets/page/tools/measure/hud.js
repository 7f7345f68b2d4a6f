// ---- Measure: HUD wiring -------------------------------------------------------------------
// Hooks Measure into the canvas tools' hover pipeline and wires its HUD:
// header icons, filters, units, snap dots, clicks on the board and Escape.

import { clearHover, registerCanvasTool } from '../canvas-tools.js';
import { typingTarget } from '../../core/dom.js';
import { toast } from '../../core/notes.js';
import { onPanelAction, wireFloatingPanel } from '../../shell/floating.js';
import { _handleMeasureHover, _measureClearHover } from './hover.js';
import { _commitPick } from './picks.js';
import { recomputeDistance } from './results.js';
import { _hideSnapDots } from './scene.js';
import { _removeSelection, clearAllSelections, renderSelections } from './selections.js';
import { _mbEl, measureSelections, measureSettings } from './state.js';
import { disableMeasure, toggleMeasure } from './tool.js';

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
      measureSettings.filter = btn.dataset.filter;
      for (const other of bar.querySelectorAll('.mb-filter')) other.classList.toggle('active', other === btn);
      clearHover();
      toast('filter: ' + measureSettings.filter);
    });
  }
  _mbEl('mb-precision').addEventListener('change', (e) => {
    measureSettings.precision = parseInt(e.target.value, 10) || 3;
    renderSelections();
    recomputeDistance();
  });
  _mbEl('mb-secondary').addEventListener('change', (e) => {
    measureSettings.secondary = e.target.value;
    renderSelections();
    recomputeDistance();
  });
  _mbEl('mb-snap-check').addEventListener('change', (e) => {
    measureSettings.showSnap = !!e.target.checked;
    if (!measureSettings.showSnap) _hideSnapDots();
    toast('Show snap points: ' + (measureSettings.showSnap ? 'on' : 'off'));
  });
  window.addEventListener('click', _commitPick);
  window.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || !measureSettings.active || typingTarget(document.activeElement)) return;
    e.preventDefault();
    if (!measureSelections.length) {
      toggleMeasure();
      return;
    }
    _removeSelection(measureSelections[measureSelections.length - 1]);
    toast(measureSelections.length ? 'selection 2 removed' : 'all selections cleared');
  });
}
