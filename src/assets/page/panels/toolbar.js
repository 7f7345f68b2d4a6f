// ---- Toolbar buttons and keyboard shortcuts ------------------------------------------------

import { selectedComponent } from '../components/selection.js';
import { componentIsVisible, setComponentVisibility } from '../components/visibility.js';
import { getComponentMap } from '../core/component-map.js';
import { typingTarget } from '../core/dom.js';
import { makeDraggable, registerFloatingHud } from '../shell/floating.js';
import { _inspectHandleEsc, toggleInspect } from '../tools/inspect.js';
import { toggleMeasure } from '../tools/measure/tool.js';
import { postToggle } from '../viewer/host.js';
import { walkthroughToggle } from '../walkthrough/player.js';

const TOOLBAR_KEYS = {
  m: 'tb-measure',
  i: 'tb-inspect',
  g: 'tb-ground',
  w: 'tb-wireframe',
  x: 'tb-axes',
  c: 'tb-comp',
  t: 'tb-trace',
};

function _wireToolbarButtons() {
  const click = (id, fn) => {
    const el = document.getElementById(id);
    if (el) el.addEventListener('click', fn);
  };
  click('tb-ground', () => postToggle('ground'));
  click('tb-wireframe', () => postToggle('wireframe'));
  click('tb-axes', () => postToggle('axes'));
  click('tb-measure', () => toggleMeasure());
  click('tb-inspect', () => toggleInspect());
  click('tb-walkthrough', () => walkthroughToggle());

  for (const [key, id] of Object.entries(TOOLBAR_KEYS)) {
    const el = document.getElementById(id);
    if (el && el.hasAttribute('data-tooltip')) {
      el.setAttribute('data-tooltip', el.getAttribute('data-tooltip') + '\n\nShortcut: ' + key.toUpperCase());
    }
  }

  const bar = document.getElementById('toolbar');
  makeDraggable(bar, bar && bar.querySelector('.tb-grip'));
  registerFloatingHud(bar);
}

function _wireToolbarKeys() {
  window.addEventListener('keydown', (e) => {
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    if (typingTarget(document.activeElement)) return;
    const panel = document.getElementById('panel-3d');
    if (!panel || !panel.classList.contains('active')) return;
    if (e.key === 'Escape' && _inspectHandleEsc() === true) {
      e.preventDefault();
      return;
    }
    const selected = selectedComponent();
    if ((e.key === ' ' || e.code === 'Space') && selected && getComponentMap().has(selected)) {
      setComponentVisibility(selected, !componentIsVisible(selected), false);
      e.preventDefault();
      return;
    }
    const key = (e.key || '').toLowerCase();
    if (!Object.prototype.hasOwnProperty.call(TOOLBAR_KEYS, key)) return;
    const btn = document.getElementById(TOOLBAR_KEYS[key]);
    if (!btn) return;
    btn.click();
    btn.classList.add('kb-flash');
    setTimeout(() => btn.classList.remove('kb-flash'), 200);
    e.preventDefault();
  });
}

export function wireToolbar() {
  _wireToolbarButtons();
  _wireToolbarKeys();
}
