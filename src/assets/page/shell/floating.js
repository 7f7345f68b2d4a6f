// ---- Help tooltip, dragging and floating panels ----------------------------------------

export const _tip = {
  el: null,
  showTimer: null,
  hideTimer: null,
  trigger: null,
  x: 0,
  y: 0,
};

function _createGlobalTooltip() {
  const el = document.createElement('div');
  el.id = 'global-tooltip';
  el.style.setProperty('--tip-z', '99999');
  document.body.appendChild(el);
  _tip.el = el;
}

function _tipClearTimers() {
  clearTimeout(_tip.showTimer);
  clearTimeout(_tip.hideTimer);
  _tip.showTimer = null;
  _tip.hideTimer = null;
}

function _tipHide() {
  clearTimeout(_tip.showTimer);
  _tip.showTimer = null;
  _tip.trigger = null;
  _tip.el.classList.remove('shown');
  clearTimeout(_tip.hideTimer);
  _tip.hideTimer = setTimeout(() => {
    _tip.hideTimer = null;
    if (!_tip.trigger) _tip.el.classList.remove('visible');
  }, 180);
}

function _rectIntersect(a, b) {
  const left = Math.max(a.left, b.left);
  const top = Math.max(a.top, b.top);
  return { left, top, right: Math.max(left, Math.min(a.right, b.right)), bottom: Math.max(top, Math.min(a.bottom, b.bottom)) };
}

// Places a W x H box near the pointer inside `region`, avoiding `avoid`.
export function tooltipPlacement(cx, cy, W, H, region, avoid) {
  const r = { left: region.left + 4, top: region.top + 4, right: region.right - 4, bottom: region.bottom - 4 };
  const candidates = [
    [cx + 14, cy + 14],
    [cx - W - 14, cy + 14],
    [cx + 14, cy - H - 14],
    [cx - W - 14, cy - H - 14],
  ];
  let best = candidates[0];
  let bestScore = Infinity;
  for (const [x, y] of candidates) {
    const out = Math.max(0, r.left - x) + Math.max(0, x + W - r.right) + Math.max(0, r.top - y) + Math.max(0, y + H - r.bottom);
    let score = 4 * out;
    if (avoid && x < avoid.right && x + W > avoid.left && y < avoid.bottom && y + H > avoid.top) score += 9999;
    if (score < bestScore) {
      bestScore = score;
      best = [x, y];
    }
  }
  let [x, y] = best;
  x = Math.max(r.left, Math.min(x, r.right - W));
  y = Math.max(r.top, Math.min(y, r.bottom - H));
  return { x, y };
}

function _tipShow(trigger) {
  const el = _tip.el;
  el.textContent = trigger.getAttribute('data-tooltip') || '';
  el.style.setProperty('--tip-x', '0px');
  el.style.setProperty('--tip-y', '0px');
  el.classList.add('visible');
  const W = el.offsetWidth;
  const H = el.offsetHeight;
  const win = { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
  const panel = trigger.closest('.panel');
  const region = panel ? _rectIntersect(panel.getBoundingClientRect(), win) : win;
  const { x, y } = tooltipPlacement(_tip.x, _tip.y, W, H, region, trigger.getBoundingClientRect());
  el.style.setProperty('--tip-x', Math.round(x) + 'px');
  el.style.setProperty('--tip-y', Math.round(y) + 'px');
  requestAnimationFrame(() => {
    if (_tip.trigger === trigger) el.classList.add('shown');
  });
}

function _wireTooltipEvents() {
  document.addEventListener('mousemove', (e) => {
    _tip.x = e.clientX;
    _tip.y = e.clientY;
  }, true);

  document.addEventListener('mouseover', (e) => {
    const target = e.target instanceof Element ? e.target : null;
    const trigger = target ? target.closest('[data-tooltip]') : null;
    if (!trigger) {
      if (_tip.trigger || _tip.el.classList.contains('visible')) _tipHide();
      return;
    }
    if (trigger === _tip.trigger) return;
    _tipClearTimers();
    _tip.trigger = trigger;
    _tip.el.classList.remove('shown');
    _tip.showTimer = setTimeout(() => {
      _tip.showTimer = null;
      if (_tip.trigger === trigger) _tipShow(trigger);
    }, 500);
  });

  document.addEventListener('mouseout', (e) => {
    const next = e.relatedTarget instanceof Element ? e.relatedTarget : null;
    if (!next || !next.closest('[data-tooltip]')) _tipHide();
  });
  document.addEventListener('scroll', () => _tipHide(), true);
  window.addEventListener('blur', () => _tipHide());
}

// ---- dragging -------------------------------------------------------------------------
export function makeDraggable(el, handle, options) {
  if (!el || !handle) return;
  const ignore = options && options.ignoreSelector;
  handle.addEventListener('mousedown', (e) => {
    if (e.button !== 0) return;
    if (ignore && e.target instanceof Element && e.target.closest(ignore)) return;
    const start = el.getBoundingClientRect();
    const parent = (el.offsetParent || document.body).getBoundingClientRect();
    const px = e.clientX;
    const py = e.clientY;
    el.style.transform = 'none';
    e.preventDefault();
    const move = (ev) => {
      el.style.left = start.left + (ev.clientX - px) - parent.left + 'px';
      el.style.top = start.top + (ev.clientY - py) - parent.top + 'px';
      el.style.right = 'auto';
      el.style.bottom = 'auto';
    };
    const up = () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
  });
}

const _floatingHuds = [];
export function registerFloatingHud(el) {
  if (el && !_floatingHuds.includes(el)) _floatingHuds.push(el);
}

// A floating panel's frame: dragged by its header (not by the header's
// links), registered, collapsed by a double-click on the header. Answers the
// collapse toggle.
export function wireFloatingPanel(panel, header) {
  makeDraggable(panel, header, { ignoreSelector: 'a' });
  registerFloatingHud(panel);
  const toggleCollapsed = () => panel.classList.toggle('collapsed');
  header.addEventListener('dblclick', (e) => {
    if (e.target instanceof Element && e.target.closest('a')) return;
    e.preventDefault();
    toggleCollapsed();
  });
  return toggleCollapsed;
}

// A click on a panel action (a link) runs `fn` with the element, never following the link.
export function onPanelAction(id, fn) {
  const el = document.getElementById(id);
  if (el) el.addEventListener('click', (e) => {
    e.preventDefault();
    fn(el);
  });
}

export function wireFloating() {
  _createGlobalTooltip();
  _wireTooltipEvents();
}
