// ---- Walkthrough player ------------------------------------------------------------------
// A guided tour in the 3D panel: one step at a time in the bar, with its
// components highlighted, the camera flown to its focus, its text spoken,
// and an automatic advance when the step's time is up. Start, steps, pause
// and close, by command, button or key; every change of state is reported to
// the server, where `brixel walkthrough status` reads it. A project without
// steps gets a note saying how to make them, never another board's tour.

import { buildWalkthroughBar, showNarrationFlag, showPaused, showStepInBar, showStepProgress, showWalkthroughBar, showWalkthroughNote, walkthroughNoteShown } from './bar.js';
import { startOrbit, stopOrbit, walkthroughFlyTo } from './camera.js';
import { _wtNarr, holdNarration, narrateStep, resumeNarration, stopNarration, walkthroughSetNarration } from './narration.js';
import { _wtTextDuration, onStepTimeUp, startStepProgress, startStepTimer, stopStepProgress, stopStepTimer } from './step-clock.js';
import { loadWalkthroughSteps, walkthroughSteps } from './steps.js';
import { _wt, _wtPaused, setTourPaused, tourPlaying } from './tour-state.js';
import { highlightComponents } from '../components/highlight.js';
import { jsonPost } from '../core/circuit.js';
import { getComponentMap } from '../core/component-map.js';
import { currentViewer } from '../core/scene.js';
import { setWalkthroughActive, walkthroughActive } from '../core/walkthrough-flag.js';
import { _velkNetsOff } from '../nets/panel.js';
import { setFlightHooks, stopCameraFlight, stopPressWatch } from '../viewer/flight.js';

// The floating panels a tour hides: Inspect's card and the Measure bar go by these ids.
const _WT_PANELS = ['comp-overlay', 'trace-overlay', 'inspect-card', 'measure-bar'];

onStepTimeUp(() => walkthroughNext());

function _wtSetPaused(paused) {
  setTourPaused(paused);
  showPaused(paused);
}

// ---- status report ------------------------------------------------------------------------
function _wtStatus() {
  const steps = walkthroughSteps();
  const step = steps[_wt.index];
  const field = (key) => (step && step[key] !== undefined && step[key] !== null ? step[key] : null);
  return {
    active: walkthroughActive(),
    step: steps.length ? _wt.index + 1 : 0,
    total: steps.length,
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
  if (!walkthroughSteps().length) {
    _wtStartWithoutSteps();
    return;
  }
  showWalkthroughNote(false);
  const wasActive = walkthroughActive();
  setWalkthroughActive(true);
  _wt.index = 0;
  setTourPaused(false);
  const bar = showWalkthroughBar(true);
  if (!wasActive) _wt.hiddenPanels = [];
  for (const id of _WT_PANELS) {
    const el = document.getElementById(id);
    if (!el || el.style.display === 'none') continue;
    if (!_wt.hiddenPanels.some((p) => p.el === el)) _wt.hiddenPanels.push({ el, display: el.style.display });
    el.style.display = 'none';
  }
  walkthroughRenderStep();
  // measured with the step's text in place, so framing uses what stays visible
  const wrap = document.getElementById('viewer-wrap');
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

function _wtFlyToStep(step) {
  try {
    walkthroughFlyTo(step.focus);
  } catch (err) {
    console.warn('[walkthrough] camera flight failed:', err);
  }
}

function walkthroughRenderStep() {
  const steps = walkthroughSteps();
  const step = steps[_wt.index];
  if (!step) return;
  showStepInBar(step, _wt.index, steps.length);
  stopOrbit();
  try {
    highlightComponents(_wtHighlightList(step));
  } catch (err) {
    console.warn('[walkthrough] highlight failed:', err);
  }
  _wtFlyToStep(step);
  _wt.duration = _wtTextDuration(step);
  _wt.stepStart = performance.now();
  _wtSetPaused(false);
  showStepProgress(0);
  startStepTimer(_wt.duration);
  startStepProgress();
  _wtPostStatus();
  narrateStep(_wt.index);
}

export function walkthroughNext() {
  if (!walkthroughActive()) return;
  if (_wt.index + 1 < walkthroughSteps().length) {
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
    _wtSetPaused(true);
    stopStepTimer();
    stopStepProgress();
    stopOrbit();
    holdNarration();
  } else {
    const now = performance.now();
    const remaining = Math.max(500, _wt.duration - (now - _wt.stepStart));
    _wt.stepStart = now - (_wt.duration - remaining);
    _wtSetPaused(false);
    startStepTimer(remaining);
    startStepProgress();
    resumeNarration();
    const step = walkthroughSteps()[_wt.index];
    if (step) _wtFlyToStep(step);
  }
  _wtPostStatus();
}

export function walkthroughClose() {
  showWalkthroughNote(false);
  setWalkthroughActive(false);
  _wtSetPaused(false);
  showWalkthroughBar(false);
  for (const { el, display } of _wt.hiddenPanels) el.style.display = display;
  _wt.hiddenPanels = [];
  const wrap = document.getElementById('viewer-wrap');
  if (wrap) wrap.style.bottom = '0px';
  _wtResizeEngineSoon();
  stopStepTimer();
  stopStepProgress();
  stopCameraFlight();
  stopOrbit();
  stopNarration();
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
  else if (walkthroughNoteShown()) showWalkthroughNote(false);
  else walkthroughStart();
}

// The steps may still be on their way, or walkthrough-gen may have written
// them since the page loaded: look once more before saying there are none.
function _wtStartWithoutSteps() {
  loadWalkthroughSteps().then(() => {
    if (walkthroughSteps().length) {
      walkthroughStart();
      return;
    }
    showWalkthroughNote(true);
    console.log('[walkthrough] no walkthrough for this board; make one with: brixel walkthrough-gen');
    _wtPostStatus();
  });
}

// ---- keys ---------------------------------------------------------------------------------
function _wireWalkthroughKeys() {
  window.addEventListener('keydown', (e) => {
    if (!walkthroughActive()) {
      if (e.key === 'Escape' && walkthroughNoteShown()) showWalkthroughNote(false);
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
    held: () => !tourPlaying(),
    landed: () => startOrbit(),
    pressed: () => {
      stopOrbit();
      if (tourPlaying()) walkthroughTogglePause();
    },
  });
  buildWalkthroughBar({
    pause: () => walkthroughTogglePause(),
    close: () => walkthroughClose(),
    back: () => walkthroughPrev(),
    next: () => walkthroughNext(),
    narration: () => walkthroughSetNarration(!_wtNarr.enabled),
  });
  showNarrationFlag(_wtNarr.enabled);
  _wireWalkthroughKeys();
  loadWalkthroughSteps();
}
