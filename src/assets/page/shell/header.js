// ---- Header texts, footer and header popovers ------------------------------------------------

import { bridgeFetch } from '../core/bridge.js';
import { element } from '../core/dom.js';
import { groundTransparencyPct } from '../viewer/host.js';

export function shortHomePath(dir) {
  return String(dir).replace(/^\/home\/[^/]+(?=\/|$)/, '~');
}

function _setText(id, text) {
  const el = document.getElementById(id);
  if (el) el.textContent = text;
  return el;
}

function _renderGroundReadout(el, pct) {
  el.textContent = 'ground: ' + pct + '% transparent' + (pct === 65 ? '' : ' ⚠');
  el.style.color = pct === 65 ? '#3fb950' : '#d29922';
}

// Keeps the footer's ground readout current for the life of the page.
function _watchGround(el, retries) {
  const pct = groundTransparencyPct();
  if (typeof pct === 'number') {
    _renderGroundReadout(el, pct);
    setTimeout(() => _watchGround(el, 3), 2000);
  } else if (retries > 0) {
    setTimeout(() => _watchGround(el, retries - 1), 400);
  } else {
    setTimeout(() => _watchGround(el, 3), 2000);
  }
}

function _buildFooter(name, dir) {
  const footer = document.createElement('div');
  footer.id = 'tsci-footer';
  const link = document.createElement('a');
  link.id = 'tsci-foot-project';
  link.href = '#';
  link.textContent = name;
  link.title = 'Reveal ' + dir + ' in the VS Code Explorer (opens the sidebar if collapsed)';
  const folder = element('span', null, shortHomePath(dir));
  folder.title = dir;
  const ground = element('span', null, 'ground: …');
  ground.id = 'tsci-foot-ground';
  ground.title = 'Live transparency of the ground plane (read straight off the shadowGround material alpha). Must be 65% so the board’s bottom shows through.';
  const spacer = element('span', 'foot-spacer', '');
  footer.append(element('span', 'foot-dim', 'project'), link, element('span', 'foot-dim', '·'), folder, spacer, ground, element('span', 'foot-dim', 'brixel'));
  link.addEventListener('click', async (e) => {
    e.preventDefault();
    try {
      const r = await fetch('/api/reveal-folder', { method: 'POST' });
      const reply = r.ok ? await r.json() : null;
      const note = element('span', 'foot-note', reply && reply.ok === true ? '✓ revealed in VS Code' : '✗ reveal failed');
      link.after(note);
      setTimeout(() => note.remove(), 3000);
    } catch (_) {
      // a failed request shows nothing
    }
  });
  document.body.appendChild(footer);
  document.body.style.paddingBottom = '22px';
  _watchGround(ground, 12);
}

export async function loadHeaderState() {
  try {
    const r = await bridgeFetch('state');
    let state = {};
    if (r.ok) {
      try {
        state = (await r.json()) || {};
      } catch (_) {
        state = {};
      }
    }
    const display = typeof state.project_display_name === 'string' ? state.project_display_name.trim() : '';
    const dir = typeof state.project_dir === 'string' ? state.project_dir : '';
    if (!display) {
      console.warn('[footer] /state.project_display_name missing — skipping footer render');
      return;
    }
    try {
      const subject = _setText('subjectName', display);
      if (subject) subject.title = dir;
      _setText('tipBoard', display);
      _setText('tipPath', shortHomePath(dir));
      _setText('popVersion', typeof state.version === 'string' && state.version ? 'v' + state.version : '—');
    } catch (_) {
      // header texts are best effort
    }
    _buildFooter(display, dir);
  } catch (_) {
    // server unreachable: the header keeps its load-time texts
  }
}

// Hover popovers of the header: show after 600 ms, hide 220 ms after leaving,
// so the pointer can cross into the popover and use its links.
export function wireHeaderPopovers() {
  document.querySelectorAll('[data-tooltip-target]').forEach((trigger) => {
    const pop = document.getElementById(trigger.getAttribute('data-tooltip-target'));
    if (!pop) return;
    let showTimer = null;
    let hideTimer = null;
    const cancel = () => {
      clearTimeout(showTimer);
      clearTimeout(hideTimer);
      showTimer = hideTimer = null;
    };
    const enter = () => {
      clearTimeout(hideTimer);
      hideTimer = null;
      if (pop.classList.contains('show') || showTimer) return;
      showTimer = setTimeout(() => {
        showTimer = null;
        pop.classList.add('show');
      }, 600);
    };
    const leave = () => {
      clearTimeout(showTimer);
      showTimer = null;
      clearTimeout(hideTimer);
      hideTimer = setTimeout(() => {
        hideTimer = null;
        pop.classList.remove('show');
      }, 220);
    };
    for (const el of [trigger, pop]) {
      el.addEventListener('mouseenter', enter);
      el.addEventListener('mouseleave', leave);
    }
    trigger.addEventListener('focus', enter);
    trigger.addEventListener('blur', leave);
    trigger.addEventListener('click', (e) => {
      e.stopPropagation();
      cancel();
      pop.classList.toggle('show');
    });
    document.addEventListener('click', (e) => {
      const t = e.target instanceof Node ? e.target : null;
      if (t && (trigger.contains(t) || pop.contains(t))) return;
      cancel();
      pop.classList.remove('show');
    });
  });
}

