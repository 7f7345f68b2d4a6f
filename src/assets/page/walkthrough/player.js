// ---- Walkthrough player ------------------------------------------------------------------
// A guided tour in the 3D panel: one step at a time a title and a narration
// in the bar at the bottom, highlighted components, a camera flight that
// ends in a slow orbit, spoken text through the server's speech relay, and
// an automatic advance when the step's time is up. Every change of state is
// reported to the server, where `brixel walkthrough status` reads it. The
// steps are the project's walkthrough.json; a project without one gets a
// note saying how to make one, never another board's tour.

import { highlightComponents } from '../components/highlight.js';
import { fetchJson, jsonPost } from '../core/circuit.js';
import { getComponentMap } from '../core/component-map.js';
import { element } from '../core/dom.js';
import { currentCamera, currentScene, currentViewer } from '../core/scene.js';
import { setWalkthroughActive, walkthroughActive } from '../core/walkthrough-flag.js';
import { publishValue } from '../core/window-values.js';
import { selectNet, traceNets } from '../nets/mode.js';
import { _velkNetsOff } from '../nets/panel.js';
import { cameraFlight, flyCameraTo, focusPose, onFrames, setFlightHooks, stopCameraFlight, stopPressWatch } from '../viewer/flight.js';

export let _wtPaused = false;
let WALKTHROUGH = []; // the steps of the project's walkthrough.json, empty until they load

publishValue('WALKTHROUGH', () => WALKTHROUGH, (v) => { WALKTHROUGH = v; });

const _WT_NARRATION_KEY = 'brixel.wt.narration';
// The floating panels a tour hides: Inspect's card and the Measure bar go by these ids.
const _WT_PANELS = ['comp-overlay', 'trace-overlay', 'inspect-card', 'measure-bar'];
const _WT_ORBIT_TURN_MS = 30000;
const _WT_BOB_MS = 12000;

export const _wt = {
  index: 0,
  timer: null,
  stepStart: 0,
  duration: 0,
  progressFrame: null,
  get flight() { // the running camera flight, { stop() }, or null
    return cameraFlight.current;
  },
  hiddenPanels: [], // { el, display }
  orbit: null, // { stop() }
  orbitStart: 0,
};

export const _wtNarr = {
  audio: null,
  url: null,
  index: -1,
  abort: null,
  heldByPause: false,
  enabled: (() => {
    try {
      const v = localStorage.getItem(_WT_NARRATION_KEY);
      return v === null || v === '1';
    } catch (_) {
      return true;
    }
  })(),
};

// ---- the bar --------------------------------------------------------------------------------
const _WT_CLAPPER = '<svg viewBox="0 0 16 16" width="13" height="13" aria-hidden="true"><path d="M1.5 6.5 H14.5 V14 H1.5 Z M1.5 6.5 L2.5 2.5 L14 1.5 L14.5 4.5 Z M5 2.2 L6.5 5.8 M9 1.8 L10.5 5.3" fill="none" stroke="currentColor" stroke-width="1.2" stroke-linejoin="round"/></svg>';

function _wtEl(tag, id, cls, text, tooltip) {
  const el = element(tag, cls, text);
  if (id) el.id = id;
  if (tooltip) el.setAttribute('data-tooltip', tooltip);
  return el;
}

function _buildWalkthroughBar() {
  const bar = document.getElementById('walkthrough-bar');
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
  on('wt-pause', () => walkthroughTogglePause());
  on('wt-close', () => (_wtNoteShown() ? _wtShowNote(false) : walkthroughClose()));
  on('wt-back', () => walkthroughPrev());
  on('wt-next', () => walkthroughNext());
  on('wt-narration-toggle', () => walkthroughSetNarration(!_wtNarr.enabled));
  _wtShowNarrationFlag();
}

function _wtById(id) {
  return document.getElementById(id);
}

function _wtShowNarrationFlag() {
  const btn = _wtById('wt-narration-toggle');
  if (!btn) return;
  btn.textContent = _wtNarr.enabled ? '🔊' : '🔇';
  btn.title = _wtNarr.enabled ? 'Mute narration' : 'Unmute narration';
}

function _wtShowPaused() {
  const bar = _wtById('walkthrough-bar');
  if (bar) bar.classList.toggle('paused', _wtPaused);
  const badge = _wtById('wt-paused-badge');
  if (badge) badge.style.display = _wtPaused ? '' : 'none';
  const btn = _wtById('wt-pause');
  if (btn) btn.textContent = _wtPaused ? '▶' : '⏸';
}

function _wtSetProgress(pct) {
  const bar = _wtById('walkthrough-bar');
  if (bar) bar.style.setProperty('--wt-progress-pct', pct + '%');
}

// ---- status report ------------------------------------------------------------------------
function _wtStatus() {
  const step = WALKTHROUGH[_wt.index];
  const field = (key) => (step && step[key] !== undefined && step[key] !== null ? step[key] : null);
  return {
    active: walkthroughActive(),
    step: WALKTHROUGH.length ? _wt.index + 1 : 0,
    total: WALKTHROUGH.length,
    paused: _wtPaused,
    currentStepId: field('id'),
    title: field('title'),
  };
}

// One report in flight at a time, each read when it is sent: the server keeps
// the last report to arrive, and two sent together may arrive in either
// order, so a slow page could leave it showing a tour that has ended.
const _wtReport = { inFlight: false, again: false };

function _wtPostStatus() {
  if (_wtReport.inFlight) {
    _wtReport.again = true;
    return;
  }
  _wtReport.inFlight = true;
  const sent = () => {
    _wtReport.inFlight = false;
    if (!_wtReport.again) return;
    _wtReport.again = false;
    _wtPostStatus();
  };
  try {
    fetch('api/walkthrough-status', jsonPost(_wtStatus())).then(sent, sent);
  } catch (_) {
    sent(); // a lost report is not retried; a later change sends the state anew
  }
}

// ---- loading the project's steps -----------------------------------------------------------
function _wtFold(name) {
  return String(name).replace(/[^a-zA-Z0-9]/g, '').toLowerCase();
}

function _wtProvenanceBanner(kind, expected, got) {
  if (_wtById('wt-provenance-banner')) return;
  const b = _wtEl('div', 'wt-provenance-banner', 'wt-banner wt-banner-' + kind);
  const title = _wtEl('strong', null, 'wt-banner-title',
    kind === 'error' ? '⚠ Walkthrough is from a different board' : 'Walkthrough has no provenance — unverified');
  const body = _wtEl('span', null, 'wt-banner-body');
  const q = (s) => '"' + (s === null || s === undefined ? '?' : s) + '"';
  if (kind === 'error') {
    body.append('walkthrough.json says project=' + q(got) + ' but this project is ' + q(expected) + '. Fix: run ',
      element('code', null, 'brixel walkthrough-gen'), ' in the project dir.');
  } else {
    body.append('This walkthrough.json has no ', element('code', null, '_meta.project_name'),
      ', so the viewer can\'t verify it belongs to this board. Fix: run ', element('code', null, 'brixel walkthrough-gen'), '.');
  }
  b.append(title, body, _wtEl('span', null, 'wt-banner-dismiss', 'click to dismiss'));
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
      if (expected !== null && got !== expected && _wtFold(got) !== _wtFold(expected)) {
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

// ---- timing ---------------------------------------------------------------------------------
function _wtMinMs(step) {
  const n = Number(step && step.minMs);
  return Number.isFinite(n) && n > 0 ? n : 0;
}

// Reading time: a base, a share per character and a pause per sentence.
export function _wtTextDuration(step) {
  const text = step && step.text !== undefined && step.text !== null ? String(step.text) : '';
  const sentences = Math.max(1, (text.match(/[.!?](?=\s|$)/g) || []).length);
  return Math.max(_wtMinMs(step), 2500 + 45 * text.length + 300 * sentences);
}

function _wtStopTimer() {
  if (_wt.timer !== null) clearTimeout(_wt.timer);
  _wt.timer = null;
}

function _wtStartTimer(ms) {
  _wtStopTimer();
  _wt.timer = setTimeout(() => {
    _wt.timer = null;
    if (walkthroughActive() && !_wtPaused) walkthroughNext();
  }, ms);
}

function _wtStopProgress() {
  if (_wt.progressFrame !== null) cancelAnimationFrame(_wt.progressFrame);
  _wt.progressFrame = null;
}

function _wtStartProgress() {
  _wtStopProgress();
  const frame = () => {
    _wt.progressFrame = null;
    if (!walkthroughActive() || _wtPaused) return;
    const pct = _wt.duration > 0 ? Math.min(100, ((performance.now() - _wt.stepStart) / _wt.duration) * 100) : 100;
    _wtSetProgress(pct);
    if (pct < 100) _wt.progressFrame = requestAnimationFrame(frame);
  };
  _wt.progressFrame = requestAnimationFrame(frame);
}

// ---- start, steps, pause and close --------------------------------------------------------
function _wtResizeEngineSoon() {
  requestAnimationFrame(() => {
    try {
      const viewer = currentViewer();
      const engine = viewer && viewer.getEngine ? viewer.getEngine() : null;
      if (engine) engine.resize();
    } catch (_) {
      // the viewer's own resize observer follows anyway
    }
  });
}

export function walkthroughStart() {
  if (!WALKTHROUGH.length) {
    _wtStartWithoutSteps();
    return;
  }
  _wtShowNote(false);
  const wasActive = walkthroughActive();
  setWalkthroughActive(true);
  _wt.index = 0;
  _wtPaused = false;
  const bar = _wtById('walkthrough-bar');
  if (bar) bar.style.display = 'flex';
  const btn = _wtById('tb-walkthrough');
  if (btn) btn.classList.add('active');
  if (!wasActive) _wt.hiddenPanels = [];
  for (const id of _WT_PANELS) {
    const el = _wtById(id);
    if (!el || el.style.display === 'none') continue;
    if (!_wt.hiddenPanels.some((p) => p.el === el)) _wt.hiddenPanels.push({ el, display: el.style.display });
    el.style.display = 'none';
  }
  walkthroughRenderStep();
  // measured with the step's text in place, so framing uses what stays visible
  const wrap = _wtById('viewer-wrap');
  if (wrap && bar) wrap.style.bottom = Math.ceil(bar.getBoundingClientRect().height) + 'px';
  _wtResizeEngineSoon();
}

function _wtHighlightList(step) {
  if (Object.prototype.hasOwnProperty.call(step, 'highlight')) {
    return Array.isArray(step.highlight) ? step.highlight.map(String) : [];
  }
  const focus = step.focus;
  if (focus && focus.kind === 'kindAll' && focus.componentKind) {
    const names = [];
    for (const [name, entry] of getComponentMap()) if (entry && entry.kind === focus.componentKind) names.push(name);
    return names;
  }
  return [];
}

function walkthroughRenderStep() {
  const step = WALKTHROUGH[_wt.index];
  if (!step) return;
  const title = _wtById('wt-step-title');
  if (title) title.textContent = String(step.title);
  const text = _wtById('wt-step-text');
  if (text) text.textContent = String(step.text);
  const progress = _wtById('wt-progress');
  if (progress) progress.textContent = (_wt.index + 1) + ' / ' + WALKTHROUGH.length;
  const back = _wtById('wt-back');
  if (back) back.disabled = _wt.index === 0;
  const next = _wtById('wt-next');
  if (next) next.textContent = _wt.index === WALKTHROUGH.length - 1 ? 'Finish' : 'Next ▶';
  _wtStopOrbit();
  try {
    highlightComponents(_wtHighlightList(step));
  } catch (err) {
    console.warn('[walkthrough] highlight failed:', err);
  }
  try {
    walkthroughFlyTo(step.focus);
  } catch (err) {
    console.warn('[walkthrough] camera flight failed:', err);
  }
  _wt.duration = _wtTextDuration(step);
  _wt.stepStart = performance.now();
  _wtPaused = false;
  _wtShowPaused();
  _wtSetProgress(0);
  _wtStartTimer(_wt.duration);
  _wtStartProgress();
  _wtPostStatus();
  _wtNarrate(_wt.index);
}

export function walkthroughNext() {
  if (!walkthroughActive()) return;
  if (_wt.index + 1 < WALKTHROUGH.length) {
    _wt.index++;
    walkthroughRenderStep();
  } else {
    walkthroughClose();
  }
}

export function walkthroughPrev() {
  if (!walkthroughActive() || _wt.index <= 0) return;
  _wt.index--;
  walkthroughRenderStep();
}

export function walkthroughTogglePause() {
  if (!walkthroughActive()) return;
  if (!_wtPaused) {
    _wtPaused = true;
    _wtShowPaused();
    _wtStopTimer();
    _wtStopProgress();
    _wtStopOrbit();
    const audio = _wtNarr.audio;
    if (audio && !audio.paused && !audio.ended) {
      audio.pause();
      _wtNarr.heldByPause = true;
    }
  } else {
    const now = performance.now();
    const remaining = Math.max(500, _wt.duration - (now - _wt.stepStart));
    _wt.stepStart = now - (_wt.duration - remaining);
    _wtPaused = false;
    _wtShowPaused();
    _wtStartTimer(remaining);
    _wtStartProgress();
    if (_wtNarr.audio && _wtNarr.heldByPause) _wtPlay(_wtNarr.audio);
    _wtNarr.heldByPause = false;
    const step = WALKTHROUGH[_wt.index];
    try {
      if (step) walkthroughFlyTo(step.focus);
    } catch (err) {
      console.warn('[walkthrough] camera flight failed:', err);
    }
  }
  _wtPostStatus();
}

export function walkthroughClose() {
  _wtShowNote(false);
  setWalkthroughActive(false);
  _wtPaused = false;
  _wtShowPaused();
  const bar = _wtById('walkthrough-bar');
  if (bar) bar.style.display = 'none';
  const btn = _wtById('tb-walkthrough');
  if (btn) btn.classList.remove('active');
  for (const { el, display } of _wt.hiddenPanels) el.style.display = display;
  _wt.hiddenPanels = [];
  const wrap = _wtById('viewer-wrap');
  if (wrap) wrap.style.bottom = '0px';
  _wtResizeEngineSoon();
  _wtStopTimer();
  _wtStopProgress();
  stopCameraFlight();
  _wtStopOrbit();
  _wtStopNarration();
  stopPressWatch();
  try {
    _velkNetsOff();
  } catch (_) {
    // the tour ends either way
  }
  try {
    highlightComponents([]);
  } catch (_) {
    // nothing was highlighted
  }
  setTimeout(() => {
    try {
      const viewer = currentViewer();
      if (viewer) viewer.goHome();
    } catch (_) {
      // no model to frame
    }
  }, 120);
  _wtPostStatus();
}

export function walkthroughToggle() {
  if (walkthroughActive()) walkthroughClose();
  else if (_wtNoteShown()) _wtShowNote(false);
  else walkthroughStart();
}

// ---- a project without steps ----------------------------------------------------------------
let _wtLoading = null; // the load of the project's steps under way, or null

function _wtLoadSteps() {
  if (!_wtLoading) _wtLoading = loadProjectWalkthrough().finally(() => { _wtLoading = null; });
  return _wtLoading;
}

// The steps may still be on their way, or walkthrough-gen may have written
// them since the page loaded: look once more before saying there are none.
function _wtStartWithoutSteps() {
  _wtLoadSteps().then(() => {
    if (WALKTHROUGH.length) {
      walkthroughStart();
      return;
    }
    _wtShowNote(true);
    console.log('[walkthrough] no walkthrough for this board; make one with: brixel walkthrough-gen');
    _wtPostStatus();
  });
}

function _wtNoteShown() {
  const bar = _wtById('walkthrough-bar');
  return !!bar && bar.classList.contains('wt-empty');
}

// The bar says there is no walkthrough and how to make one; the step
// controls have nothing to drive meanwhile.
function _wtShowNote(on) {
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

// ---- narration ----------------------------------------------------------------------------
function _wtStopNarration() {
  if (_wtNarr.abort) _wtNarr.abort.abort();
  _wtNarr.abort = null;
  if (_wtNarr.audio) {
    try {
      _wtNarr.audio.pause();
    } catch (_) {
      // already gone
    }
  }
  if (_wtNarr.url) URL.revokeObjectURL(_wtNarr.url);
  _wtNarr.audio = null;
  _wtNarr.url = null;
  _wtNarr.index = -1;
  _wtNarr.heldByPause = false;
}

function _wtPlay(audio) {
  const played = audio.play();
  if (played && typeof played.catch === 'function') {
    played.catch((err) => {
      // a clip the browser cannot decode is reported by its error event
      if (_wtNarr.audio === audio && !(err && err.name === 'NotSupportedError')) {
        console.warn('[walkthrough] audio play blocked (autoplay policy?)', err);
      }
    });
  }
}

// The clip's length, once known, sets the step's time.
function _wtClipDuration(index, audio) {
  if (_wtNarr.audio !== audio || index !== _wt.index || !walkthroughActive() || _wtPaused) return;
  const seconds = audio.duration;
  if (!Number.isFinite(seconds)) return;
  const wanted = Math.max(_wtMinMs(WALKTHROUGH[index]), seconds * 1000 + 500);
  if (wanted === _wt.duration) return;
  _wt.duration = wanted;
  _wtStartTimer(Math.max(500, wanted - (performance.now() - _wt.stepStart)));
}

async function _wtNarrate(index) {
  _wtStopNarration();
  const step = WALKTHROUGH[index];
  const text = step && step.text !== undefined && step.text !== null ? String(step.text) : '';
  if (!_wtNarr.enabled || !text) return;
  const ctrl = new AbortController();
  _wtNarr.abort = ctrl;
  _wtNarr.index = index;
  let blob;
  try {
    const r = await fetch('api/tts', { ...jsonPost({ text }), signal: ctrl.signal });
    if (!r.ok) {
      if (_wtNarr.abort === ctrl) console.warn('[walkthrough] narration fetch failed', r.status);
      return;
    }
    blob = await r.blob();
  } catch (err) {
    if (!(err && err.name === 'AbortError')) console.warn('[walkthrough] narration fetch error', err);
    return;
  } finally {
    if (_wtNarr.abort === ctrl) _wtNarr.abort = null;
  }
  // an empty answer (a static copy of the viewer has no speech) is no clip
  if (!blob.size || ctrl.signal.aborted || _wtNarr.index !== index || _wt.index !== index || !walkthroughActive()) return;
  const url = URL.createObjectURL(blob);
  const audio = new Audio();
  audio.preload = 'auto';
  _wtNarr.audio = audio;
  _wtNarr.url = url;
  audio.addEventListener('loadedmetadata', () => _wtClipDuration(index, audio));
  audio.addEventListener('error', () => {
    if (_wtNarr.audio === audio) console.warn('[walkthrough] audio playback error');
  });
  audio.src = url;
  if (_wtPaused) _wtNarr.heldByPause = true;
  else _wtPlay(audio);
}

export function walkthroughSetNarration(on) {
  _wtNarr.enabled = !!on;
  try {
    localStorage.setItem(_WT_NARRATION_KEY, on ? '1' : '0');
  } catch (_) {
    // the choice lasts for this page only
  }
  _wtShowNarrationFlag();
  if (!on) _wtStopNarration();
}

// ---- camera -------------------------------------------------------------------------------
function _wtPanelShown() {
  const panel = _wtById('trace-overlay');
  return !!panel && panel.style.display !== 'none';
}

// The Nets mode is on while its button is lit, even with its panel hidden
// during a tour (when a click on the button could only switch it on).
function _wtNetsShown() {
  const btn = _wtById('tb-trace');
  return _wtPanelShown() || (!!btn && btn.classList.contains('active'));
}

function _wtClickNets() {
  const btn = _wtById('tb-trace');
  if (btn) btn.click();
}

function _wtSelectNetByName(name) {
  let tries = 0;
  const attempt = () => {
    const all = traceNets();
    const nets = Array.isArray(all) ? all : [];
    const net = nets.find((n) => n && (n.name === name || n.id === name));
    if (net) {
      selectNet(net.id);
      return;
    }
    // the mode may still be building its nets
    if (!nets.length && ++tries < 10 && _wtNetsShown()) setTimeout(attempt, 300);
  };
  setTimeout(attempt, 350);
}

// The walkthrough's own focus kinds drive the Nets mode; the rest are the
// camera flight's.
export function walkthroughComputeTarget(focus) {
  if (!focus || typeof focus !== 'object') return null;
  switch (focus.kind) {
    case 'netsModeOff':
      if (_wtPanelShown()) _wtClickNets();
      else if (_wtNetsShown()) _velkNetsOff();
      return focusPose({ kind: 'all' });
    case 'netsMode':
      if (!_wtNetsShown()) _wtClickNets();
      setTimeout(() => {
        selectNet(null);
      }, 350);
      return focusPose({ kind: 'all' });
    case 'net': {
      if (!_wtNetsShown()) _wtClickNets();
      _wtSelectNetByName(focus.name);
      // the selection flies the camera itself; the orbit follows once it has
      const index = _wt.index;
      setTimeout(() => {
        if (walkthroughActive() && !_wtPaused && _wt.index === index) _wtStartOrbit();
      }, 1100);
      return null;
    }
    default:
      return focusPose(focus);
  }
}

function walkthroughFlyTo(focus) {
  flyCameraTo(focus, walkthroughComputeTarget);
}

function _wtStopOrbit() {
  if (_wt.orbit) _wt.orbit.stop();
  _wt.orbit = null;
}

// A slow turn with a gentle rise and fall, from the pose it starts at.
function _wtStartOrbit() {
  if (!walkthroughActive() || _wtPaused) return;
  const scene = currentScene();
  const cam = currentCamera();
  if (!scene || !cam) return;
  _wtStopOrbit();
  const a0 = cam.alpha;
  const b0 = cam.beta;
  _wt.orbitStart = performance.now();
  _wt.orbit = onFrames(scene, (now) => {
    if (!walkthroughActive() || _wtPaused) return true;
    const elapsed = now - _wt.orbitStart;
    cam.alpha = a0 + (elapsed * 2 * Math.PI) / _WT_ORBIT_TURN_MS;
    cam.beta = b0 + 0.08 * Math.sin((2 * Math.PI * elapsed) / _WT_BOB_MS);
    return true;
  });
}

// ---- keys ---------------------------------------------------------------------------------
function _wireWalkthroughKeys() {
  window.addEventListener('keydown', (e) => {
    if (!walkthroughActive()) {
      if (e.key === 'Escape' && _wtNoteShown()) _wtShowNote(false);
      return;
    }
    const t = e.target;
    if (t instanceof Element && (t.tagName === 'INPUT' || t.tagName === 'SELECT' || t.isContentEditable)) return;
    const k = e.key;
    if (k === ' ' || k === 'Space' || k === 'Spacebar') walkthroughTogglePause();
    else if (k === 'ArrowRight') walkthroughNext();
    else if (k === 'ArrowLeft') walkthroughPrev();
    else if (k === 'Escape') walkthroughClose();
    else return;
    e.preventDefault();
  });
}

export function startWalkthroughPlayer() {
  setFlightHooks({
    held: () => !walkthroughActive() || _wtPaused,
    landed: () => _wtStartOrbit(),
    pressed: () => {
      _wtStopOrbit();
      if (walkthroughActive() && !_wtPaused) walkthroughTogglePause();
    },
  });
  _buildWalkthroughBar();
  _wireWalkthroughKeys();
  _wtLoadSteps();
}
