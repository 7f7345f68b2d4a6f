// ---- Toolbar buttons and keyboard shortcuts ------------------------------------------------
const TOOLBAR_KEYS = {
  m: 'tb-measure',
  i: 'tb-inspect',
  g: 'tb-ground',
  w: 'tb-wireframe',
  x: 'tb-axes',
  c: 'tb-comp',
  t: 'tb-trace',
};

(function wireToolbar() {
  const click = (id, fn) => {
    const el = document.getElementById(id);
    if (el) el.addEventListener('click', fn);
  };
  click('tb-ground', () => postToggle('ground'));
  click('tb-wireframe', () => postToggle('wireframe'));
  click('tb-axes', () => postToggle('axes'));
  click('tb-measure', () => _callHook('toggleMeasure'));
  click('tb-inspect', () => _callHook('toggleInspect'));
  click('tb-walkthrough', () => _callHook('walkthroughToggle'));

  for (const [key, id] of Object.entries(TOOLBAR_KEYS)) {
    const el = document.getElementById(id);
    if (el && el.hasAttribute('data-tooltip')) {
      el.setAttribute('data-tooltip', el.getAttribute('data-tooltip') + '\n\nShortcut: ' + key.toUpperCase());
    }
  }

  const bar = document.getElementById('toolbar');
  makeDraggable(bar, bar && bar.querySelector('.tb-grip'));
  registerFloatingHud(bar);
})();

function _typingTarget(el) {
  if (!el || !(el instanceof Element)) return false;
  const tag = el.tagName;
  return tag === 'INPUT' || tag === 'SELECT' || tag === 'TEXTAREA' || el.isContentEditable;
}

window.addEventListener('keydown', (e) => {
  if (e.ctrlKey || e.metaKey || e.altKey) return;
  if (_typingTarget(document.activeElement)) return;
  const panel = document.getElementById('panel-3d');
  if (!panel || !panel.classList.contains('active')) return;
  if (e.key === 'Escape' && typeof window._inspectHandleEsc === 'function' && window._inspectHandleEsc() === true) {
    e.preventDefault();
    return;
  }
  const selected = window._selectedComponent;
  if ((e.key === ' ' || e.code === 'Space') && selected && componentMap.has(selected)) {
    const visible = typeof window.componentIsVisible === 'function' ? window.componentIsVisible(selected) : true;
    _callHook('setComponentVisibility', selected, !visible, false);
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
