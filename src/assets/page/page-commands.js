// ---- Page commands from the mailbox ------------------------------------------------------
// The server keeps one pending command; the page takes it every 500 ms. The
// page's own toolbar and visibility changes come back this way too, and
// re-applying them changes nothing.

import { setComponentVisibility } from './components/visibility.js';
import { toast } from './core/notes.js';
import { currentCamera, requestFrame } from './core/scene.js';
import { publishValue } from './core/window-values.js';
import { _applyToolbarFlag, setView } from './viewer/host.js';
import { _wtPaused, walkthroughClose, walkthroughNext, walkthroughPrev, walkthroughStart, walkthroughTogglePause } from './walkthrough/player.js';

let tourInterval = null; // the tour's 50-ms interval, null when no tour runs

publishValue('tourInterval', () => tourInterval, (v) => { tourInterval = v; });

function _stopTour() {
  if (tourInterval !== null) clearInterval(tourInterval);
  tourInterval = null;
}

function _startTour() {
  _stopTour();
  tourInterval = setInterval(() => {
    const cam = currentCamera();
    if (cam) cam.alpha += 0.015;
  }, 50);
}

const _walkthroughActions = {
  start: () => walkthroughStart(),
  close: () => walkthroughClose(),
  next: () => walkthroughNext(),
  prev: () => walkthroughPrev(),
  pause: () => { if (!_wtPaused) walkthroughTogglePause(); },
  resume: () => { if (_wtPaused) walkthroughTogglePause(); },
};

export function applyPageCommand(cmd) {
  if (!cmd || typeof cmd !== 'object') return;
  switch (cmd.type) {
    case 'set_view':
      setView(cmd.view);
      toast('view → ' + cmd.view);
      break;
    case 'set_camera': {
      const cam = currentCamera();
      if (cam) {
        if (typeof cmd.alpha === 'number') cam.alpha = cmd.alpha;
        if (typeof cmd.beta === 'number') cam.beta = cmd.beta;
        if (typeof cmd.radius === 'number') cam.radius *= cmd.radius;
      }
      toast('camera');
      break;
    }
    case 'toggle':
      _applyToolbarFlag(cmd.name, Boolean(cmd.value));
      toast(cmd.name + ': ' + (cmd.value ? 'on' : 'off'));
      break;
    case 'toggle_component':
      setComponentVisibility(cmd.name, Boolean(cmd.visible), true);
      toast(cmd.name + ': ' + (cmd.visible ? 'visible' : 'hidden'));
      break;
    case 'tour':
      if (cmd.action === 'start') _startTour();
      else if (cmd.action === 'stop') _stopTour();
      break;
    case 'walkthrough':
      if (Object.prototype.hasOwnProperty.call(_walkthroughActions, cmd.action)) _walkthroughActions[cmd.action]();
      break;
    default:
      break;
  }
}

async function _pollPageCommand() {
  try {
    const r = await fetch('api/camera-command');
    if (!r.ok) return;
    const cmd = await r.json();
    // through the contract's name, so a wrapper put in its place sees every command
    window.applyPageCommand(cmd);
    if (cmd) requestFrame();
  } catch (_) {
    // a lost or unreadable command is dropped
  }
}

export function startPageCommands() {
  setInterval(_pollPageCommand, 500);
}
