// ---- Components panel --------------------------------------------------------------------
// The floating panel's frame and its buttons: show and hide, collapse, show
// every component, and the Board Surface switches.

import { setComponentVisibility } from './visibility.js';
import { setMaskLayerVisible, setSilkLayerVisible, setSilkSourceVisible } from '../board/overlays.js';
import { getComponentMap } from '../core/component-map.js';
import { _mark, toast } from '../core/notes.js';
import { onPanelAction, wireFloatingPanel } from '../shell/floating.js';

function _isShown(el) {
  return !!el && el.style.display !== 'none';
}

function setComponentsPanelVisible(on) {
  const panel = document.getElementById('comp-overlay');
  if (!panel) return;
  panel.style.display = on ? 'flex' : 'none';
  _mark('tb-comp', on);
}

export function wireComponentsPanel() {
  const panel = document.getElementById('comp-overlay');
  const header = document.getElementById('comp-header');
  if (!panel || !header) return;
  const toggleCollapsed = wireFloatingPanel(panel, header);
  const on = onPanelAction;
  on('co-collapse', toggleCollapsed);
  on('co-hide', () => setComponentsPanelVisible(false));
  on('tb-comp', () => setComponentsPanelVisible(!_isShown(panel)));
  on('co-all', () => {
    for (const name of Array.from(getComponentMap().keys())) setComponentVisibility(name, true, false);
  });
  // Board Surface switches; each flips the state its "active" class shows.
  const switches = [
    ['co-silk-btn', 'silksource', setSilkSourceVisible, ' silkscreen: '],
    ['co-silklayer-btn', 'silklayer', setSilkLayerVisible, ' vectors: '],
    ['co-mask-btn', 'maskside', setMaskLayerVisible, ' mask: '],
  ];
  panel.addEventListener('click', (e) => {
    const target = e.target instanceof Element ? e.target : null;
    for (const [cls, data, setVisible, label] of switches) {
      const btn = target && target.closest('.' + cls);
      if (!btn) continue;
      const which = btn.dataset[data];
      const next = !btn.classList.contains('active');
      setVisible(which, next);
      toast(which + label + (next ? 'on' : 'off'));
      return;
    }
  });
}
