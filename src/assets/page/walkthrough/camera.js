// ---- Walkthrough camera -----------------------------------------------------------------
// Where a step's focus takes the camera: the camera flight's poses, and the
// walkthrough's own focus kinds, which drive the Nets mode; then a slow orbit
// of the subject while the step plays.

import { _wt, tourPlaying } from './tour-state.js';
import { currentCamera, currentScene } from '../core/scene.js';
import { _netFind } from '../nets/circuit-nets.js';
import { selectNet, traceNets } from '../nets/mode.js';
import { _velkNetsOff } from '../nets/panel.js';
import { flyCameraTo, focusPose, onFrames } from '../viewer/flight.js';

const _WT_ORBIT_TURN_MS = 30000;
const _WT_BOB_MS = 12000;

function _wtPanelShown() {
  const panel = document.getElementById('trace-overlay');
  return !!panel && panel.style.display !== 'none';
}

// The Nets mode is on while its button is lit, even with its panel hidden
// during a tour (when a click on the button could only switch it on).
function _wtNetsShown() {
  const btn = document.getElementById('tb-trace');
  return _wtPanelShown() || (!!btn && btn.classList.contains('active'));
}

function _wtClickNets() {
  const btn = document.getElementById('tb-trace');
  if (btn) btn.click();
}

function _wtSelectNetByName(name) {
  let tries = 0;
  const attempt = () => {
    const all = traceNets();
    const nets = Array.isArray(all) ? all : [];
    const net = _netFind(nets, (n) => n.name === name || n.id === name);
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
        if (tourPlaying() && _wt.index === index) startOrbit();
      }, 1100);
      return null;
    }
    default:
      return focusPose(focus);
  }
}

export function walkthroughFlyTo(focus) {
  flyCameraTo(focus, walkthroughComputeTarget);
}

export function stopOrbit() {
  if (_wt.orbit) _wt.orbit.stop();
  _wt.orbit = null;
}

// A slow turn with a gentle rise and fall, from the pose it starts at.
export function startOrbit() {
  if (!tourPlaying()) return;
  const scene = currentScene();
  const cam = currentCamera();
  if (!scene || !cam) return;
  stopOrbit();
  const a0 = cam.alpha;
  const b0 = cam.beta;
  _wt.orbitStart = performance.now();
  _wt.orbit = onFrames(scene, (now) => {
    if (!tourPlaying()) return true;
    const elapsed = now - _wt.orbitStart;
    cam.alpha = a0 + (elapsed * 2 * Math.PI) / _WT_ORBIT_TURN_MS;
    cam.beta = b0 + 0.08 * Math.sin((2 * Math.PI * elapsed) / _WT_BOB_MS);
    return true;
  });
}
