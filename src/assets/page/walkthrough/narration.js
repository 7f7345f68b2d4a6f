// ---- Walkthrough narration -----------------------------------------------------------------
// Each step's text spoken through the server's speech relay: one clip at a
// time, held while the tour is paused, and its length sets the step's time.
// The switch is remembered across reloads.

import { showNarrationFlag } from './bar.js';
import { _wtMinMs, startStepTimer } from './step-clock.js';
import { stepText, walkthroughSteps } from './steps.js';
import { _wt, _wtPaused, tourPlaying } from './tour-state.js';
import { jsonPost } from '../core/circuit.js';
import { walkthroughActive } from '../core/walkthrough-flag.js';

const _WT_NARRATION_KEY = 'brixel.wt.narration';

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

export function stopNarration() {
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

// A pause of the tour holds the clip that is playing ...
export function holdNarration() {
  const audio = _wtNarr.audio;
  if (audio && !audio.paused && !audio.ended) {
    audio.pause();
    _wtNarr.heldByPause = true;
  }
}

// ... and its resume plays it on.
export function resumeNarration() {
  if (_wtNarr.audio && _wtNarr.heldByPause) _wtPlay(_wtNarr.audio);
  _wtNarr.heldByPause = false;
}

// The clip's length, once known, sets the step's time.
function _wtClipDuration(index, audio) {
  if (_wtNarr.audio !== audio || index !== _wt.index || !tourPlaying()) return;
  const seconds = audio.duration;
  if (!Number.isFinite(seconds)) return;
  const wanted = Math.max(_wtMinMs(walkthroughSteps()[index]), seconds * 1000 + 500);
  if (wanted === _wt.duration) return;
  _wt.duration = wanted;
  startStepTimer(Math.max(500, wanted - (performance.now() - _wt.stepStart)));
}

export async function narrateStep(index) {
  stopNarration();
  const text = stepText(walkthroughSteps()[index]);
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
  showNarrationFlag(_wtNarr.enabled);
  if (!on) stopNarration();
}
