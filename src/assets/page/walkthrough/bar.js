// ---- The walkthrough bar -------------------------------------------------------------------
// The bar at the bottom of the 3D panel: its markup, and what it shows of the
// tour (the step, the progress strip, paused, the narration switch) or the
// note of a board without a walkthrough. It only shows; the player drives it.

import { element } from '../core/dom.js';

const _WT_CLAPPER = '<svg viewBox="0 0 16 16" width="13" height="13" aria-hidden="true"><path d="M1.5 6.5 H14.5 V14 H1.5 Z M1.5 6.5 L2.5 2.5 L14 1.5 L14.5 4.5 Z M5 2.2 L6.5 5.8 M9 1.8 L10.5 5.3" fill="none" stroke="currentColor" stroke-width="1.2" stroke-linejoin="round"/></svg>';

function _wtEl(tag, id, cls, text, tooltip) {
  const el = element(tag, cls, text);
  if (id) el.id = id;
  if (tooltip) el.setAttribute('data-tooltip', tooltip);
  return el;
}

function _wtById(id) {
  return document.getElementById(id);
}

// actions: { pause, close, back, next, narration }, each what its button does.
export function buildWalkthroughBar(actions) {
  const bar = _wtById('walkthrough-bar');
  if (!bar) return;
  const strip = _wtEl('div', null, 'wt-progress-strip');
  const header = _wtEl('div', null, 'wt-header');
  const icon = _wtEl('span', null, 'wt-icon');
  icon.innerHTML = _WT_CLAPPER; // fixed markup of our own
  header.setAttribute('data-tooltip', 'Walkthrough\nA guided tour of this board, one step at a time. The camera flies to each step\'s subject and the text explains it; the tour advances on its own when a step\'s time is up.');
  header.append(
    icon,
    _wtEl('span', null, 'wt-label', 'Walkthrough'),
    _wtEl('span', 'wt-progress', 'wt-progress', '0 / 0'),
    _wtEl('span', null, 'wt-spacer'),
    _wtEl('button', 'wt-narration-toggle', 'wt-icon-btn', '', 'Narration on/off\nSpeaks each step\'s text aloud (en-US-AndrewNeural). When on, each step waits for the spoken clip to finish before auto-advancing. Persists across reloads.'),
    _wtEl('button', 'wt-pause', 'wt-icon-btn', '⏸', 'Pause / Resume (Space)\nPauses the step timer and the camera animation. The walkthrough won\'t advance until you press again or click Next. Any time you orbit the 3D view it auto-pauses so you can look around freely.'),
    _wtEl('button', 'wt-close', 'wt-icon-btn', '×', 'Close walkthrough (Esc)\nEnds the tour, brings back the panels it hid and sends the camera home.'),
  );
  const body = _wtEl('div', null, 'wt-body');
  body.append(_wtEl('div', 'wt-step-title', 'wt-step-title'), _wtEl('div', 'wt-step-text', 'wt-step-text'));
  const footer = _wtEl('div', null, 'wt-footer');
  const badge = _wtEl('span', 'wt-paused-badge', 'wt-paused-badge', '⏸ Paused');
  badge.style.display = 'none';
  footer.append(
    _wtEl('button', 'wt-back', 'wt-btn', '◀ Back', 'Previous step (←)'),
    badge,
    _wtEl('span', null, 'wt-spacer'),
    _wtEl('button', 'wt-next', 'wt-btn', 'Next ▶', 'Next step (→)'),
  );
  bar.replaceChildren(strip, header, body, footer);
  const on = (id, fn) => document.getElementById(id).addEventListener('click', fn);
  on('wt-pause', () => actions.pause());
  on('wt-close', () => (walkthroughNoteShown() ? showWalkthroughNote(false) : actions.close()));
  on('wt-back', () => actions.back());
  on('wt-next', () => actions.next());
  on('wt-narration-toggle', () => actions.narration());
}

// The bar with the toolbar's button lit while the tour runs; its element, or null.
export function showWalkthroughBar(on) {
  const bar = _wtById('walkthrough-bar');
  if (bar) bar.style.display = on ? 'flex' : 'none';
  const btn = _wtById('tb-walkthrough');
  if (btn) btn.classList.toggle('active', on);
  return bar;
}

export function showStepInBar(step, index, total) {
  const title = _wtById('wt-step-title');
  if (title) title.textContent = String(step.title);
  const text = _wtById('wt-step-text');
  if (text) text.textContent = String(step.text);
  const progress = _wtById('wt-progress');
  if (progress) progress.textContent = (index + 1) + ' / ' + total;
  const back = _wtById('wt-back');
  if (back) back.disabled = index === 0;
  const next = _wtById('wt-next');
  if (next) next.textContent = index === total - 1 ? 'Finish' : 'Next ▶';
}

export function showNarrationFlag(on) {
  const btn = _wtById('wt-narration-toggle');
  if (!btn) return;
  btn.textContent = on ? '🔊' : '🔇';
  btn.title = on ? 'Mute narration' : 'Unmute narration';
}

export function showPaused(paused) {
  const bar = _wtById('walkthrough-bar');
  if (bar) bar.classList.toggle('paused', paused);
  const badge = _wtById('wt-paused-badge');
  if (badge) badge.style.display = paused ? '' : 'none';
  const btn = _wtById('wt-pause');
  if (btn) btn.textContent = paused ? '▶' : '⏸';
}

export function showStepProgress(pct) {
  const bar = _wtById('walkthrough-bar');
  if (bar) bar.style.setProperty('--wt-progress-pct', pct + '%');
}

// ---- a board without a walkthrough -----------------------------------------------------------
export function walkthroughNoteShown() {
  const bar = _wtById('walkthrough-bar');
  return !!bar && bar.classList.contains('wt-empty');
}

// The bar says there is no walkthrough and how to make one; the step
// controls have nothing to drive meanwhile.
export function showWalkthroughNote(on) {
  const bar = _wtById('walkthrough-bar');
  if (!bar || (!on && !bar.classList.contains('wt-empty'))) return;
  bar.classList.toggle('wt-empty', on);
  const hidden = on ? 'none' : '';
  for (const el of [bar.querySelector('.wt-progress-strip'), bar.querySelector('.wt-footer'),
    _wtById('wt-progress'), _wtById('wt-pause'), _wtById('wt-narration-toggle')]) {
    if (el) el.style.display = hidden;
  }
  if (!on) {
    bar.style.display = 'none';
    return;
  }
  const title = _wtById('wt-step-title');
  if (title) title.textContent = 'No walkthrough for this board';
  const text = _wtById('wt-step-text');
  if (text) text.replaceChildren('Run ', element('code', null, 'brixel walkthrough-gen'), ' in the project folder to make one.');
  bar.style.display = 'flex';
}
