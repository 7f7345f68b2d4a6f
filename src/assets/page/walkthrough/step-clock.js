// ---- The step clock ---------------------------------------------------------------------
// How long a step plays, the timer that ends it and the progress strip that
// shows its time going by. The player says what ends a step (onStepTimeUp).

import { showStepProgress } from './bar.js';
import { stepText } from './steps.js';
import { _wt, tourPlaying } from './tour-state.js';

let _timeUp = () => {};

export function onStepTimeUp(fn) {
  _timeUp = fn;
}

// A step's own floor for its time, or 0.
export function _wtMinMs(step) {
  const n = Number(step && step.minMs);
  return Number.isFinite(n) && n > 0 ? n : 0;
}

// Reading time: a base, a share per character and a pause per sentence.
export function _wtTextDuration(step) {
  const text = stepText(step);
  const sentences = Math.max(1, (text.match(/[.!?](?=\s|$)/g) || []).length);
  return Math.max(_wtMinMs(step), 2500 + 45 * text.length + 300 * sentences);
}

export function stopStepTimer() {
  if (_wt.timer !== null) clearTimeout(_wt.timer);
  _wt.timer = null;
}

export function startStepTimer(ms) {
  stopStepTimer();
  _wt.timer = setTimeout(() => {
    _wt.timer = null;
    if (tourPlaying()) _timeUp();
  }, ms);
}

export function stopStepProgress() {
  if (_wt.progressFrame !== null) cancelAnimationFrame(_wt.progressFrame);
  _wt.progressFrame = null;
}

export function startStepProgress() {
  stopStepProgress();
  const frame = () => {
    _wt.progressFrame = null;
    if (!tourPlaying()) return;
    const pct = _wt.duration > 0 ? Math.min(100, ((performance.now() - _wt.stepStart) / _wt.duration) * 100) : 100;
    showStepProgress(pct);
    if (pct < 100) _wt.progressFrame = requestAnimationFrame(frame);
  };
  _wt.progressFrame = requestAnimationFrame(frame);
}
