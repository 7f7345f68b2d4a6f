// ---- The project's walkthrough steps -----------------------------------------------------
// The steps are the project's walkthrough.json, checked step by step and
// against the live project's name; a file made for another board, or one
// that cannot say which board it was made for, loads under a banner saying so.

import { fetchJson } from '../core/circuit.js';
import { element } from '../core/dom.js';
import { publishValue } from '../core/window-values.js';

let WALKTHROUGH = []; // the steps of the project's walkthrough.json, empty until they load

publishValue('WALKTHROUGH', () => WALKTHROUGH, (v) => { WALKTHROUGH = v; });

export function walkthroughSteps() {
  return WALKTHROUGH;
}

// A step's text, '' for none.
export function stepText(step) {
  return step && step.text !== undefined && step.text !== null ? String(step.text) : '';
}

// Names that differ only in case, spaces and punctuation name one project.
export function sameProjectName(a, b) {
  const fold = (name) => String(name).replace(/[^a-zA-Z0-9]/g, '').toLowerCase();
  return a === b || fold(a) === fold(b);
}

function _wtProvenanceBanner(kind, expected, got) {
  if (document.getElementById('wt-provenance-banner')) return;
  const b = element('div', 'wt-banner wt-banner-' + kind);
  b.id = 'wt-provenance-banner';
  const title = element('strong', 'wt-banner-title',
    kind === 'error' ? '⚠ Walkthrough is from a different board' : 'Walkthrough has no provenance — unverified');
  const body = element('span', 'wt-banner-body');
  const q = (s) => '"' + (s === null || s === undefined ? '?' : s) + '"';
  if (kind === 'error') {
    body.append('walkthrough.json says project=' + q(got) + ' but this project is ' + q(expected) + '. Fix: run ',
      element('code', null, 'brixel walkthrough-gen'), ' in the project dir.');
  } else {
    body.append('This walkthrough.json has no ', element('code', null, '_meta.project_name'),
      ', so the viewer can\'t verify it belongs to this board. Fix: run ', element('code', null, 'brixel walkthrough-gen'), '.');
  }
  b.append(title, body, element('span', 'wt-banner-dismiss', 'click to dismiss'));
  b.addEventListener('click', () => b.remove());
  document.body.appendChild(b);
}

async function _wtLiveProjectName() {
  const state = await fetchJson('state');
  return state && typeof state.project_name === 'string' && state.project_name ? state.project_name : null;
}

export async function loadProjectWalkthrough() {
  try {
    const r = await fetch('walkthrough.json');
    if (!r.ok) return;
    const doc = await r.json();
    let steps = null;
    let meta = null;
    if (Array.isArray(doc)) {
      steps = doc;
    } else if (doc && typeof doc === 'object' && Array.isArray(doc.steps)) {
      steps = doc.steps;
      meta = doc._meta && typeof doc._meta === 'object' ? doc._meta : null;
    }
    if (!steps || !steps.length) return;
    for (const s of steps) {
      if (!s || typeof s !== 'object' || !s.id || !s.title || !s.text || !s.focus) {
        console.warn('[walkthrough] invalid step (missing id/title/text/focus):', s);
        return;
      }
    }
    const expected = await _wtLiveProjectName();
    const got = meta && typeof meta.project_name === 'string' && meta.project_name ? meta.project_name : null;
    if (got !== null) {
      if (expected !== null && !sameProjectName(got, expected)) {
        _wtProvenanceBanner('error', expected, got);
        console.error('[walkthrough] PROVENANCE MISMATCH: walkthrough.json says project="' + got + '" but live project is "'
          + expected + '". This walkthrough was generated for a different board. Regenerate with: brixel walkthrough-gen');
      }
    } else {
      _wtProvenanceBanner('warning', expected, null);
      console.warn('[walkthrough] no _meta.project_name provenance — can\'t verify this walkthrough belongs to this board. Regenerate with: brixel walkthrough-gen');
    }
    WALKTHROUGH = steps;
    console.log('[walkthrough] loaded ' + steps.length + ' project-specific steps');
  } catch (err) {
    console.warn('[walkthrough] load failed:', err && err.message ? err.message : String(err));
  }
}

let _wtLoading = null; // the load of the project's steps under way, or null

// One load at a time: a call while one is under way waits for that one.
export function loadWalkthroughSteps() {
  if (!_wtLoading) _wtLoading = loadProjectWalkthrough().finally(() => { _wtLoading = null; });
  return _wtLoading;
}
