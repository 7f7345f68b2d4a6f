// ---- Page commands from the mailbox ------------------------------------------------------
// The server keeps one pending command; the page takes it every 500 ms. The
// page's own toolbar and visibility changes come back this way too, and
// re-applying them changes nothing.

import { setComponentVisibility } from './components/visibility.js';
import { pageChangeCount } from './core/bridge.js';
import { fetchJson } from './core/circuit.js';
import { toast } from './core/notes.js';
import { currentCamera, requestFrame } from './core/scene.js';
import { toolbarDefaults } from './core/toolbar-flags.js';
import { publishValue } from './core/window-values.js';
import { _applyToolbarFlag, setView } from './viewer/host.js';
import { walkthroughClose, walkthroughNext, walkthroughPrev, walkthroughStart, walkthroughTogglePause } from './walkthrough/player.js';
import { _wtPaused } from './walkthrough/tour-state.js';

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

// One handler a command type: the types and fields of the contract's
// PAGE_COMMANDS (contract.js). Any other type does nothing.
export const pageCommandHandlers = {
  set_view(cmd) {
    setView(cmd.view);
    toast('view → ' + cmd.view);
  },
  set_camera(cmd) {
    const cam = currentCamera();
    if (cam) {
      if (typeof cmd.alpha === 'number') cam.alpha = cmd.alpha;
      if (typeof cmd.beta === 'number') cam.beta = cmd.beta;
      if (typeof cmd.radius === 'number') cam.radius *= cmd.radius;
    }
    toast('camera');
  },
  toggle(cmd) {
    _applyToolbarFlag(cmd.name, Boolean(cmd.value));
    toast(cmd.name + ': ' + (cmd.value ? 'on' : 'off'));
  },
  toggle_component(cmd) {
    setComponentVisibility(cmd.name, Boolean(cmd.visible), true);
    toast(cmd.name + ': ' + (cmd.visible ? 'visible' : 'hidden'));
  },
  tour(cmd) {
    if (cmd.action === 'start') _startTour();
    else if (cmd.action === 'stop') _stopTour();
  },
  walkthrough(cmd) {
    if (Object.prototype.hasOwnProperty.call(_walkthroughActions, cmd.action)) _walkthroughActions[cmd.action]();
  },
};

export function applyPageCommand(cmd) {
  if (!cmd || typeof cmd !== 'object') return;
  if (Object.prototype.hasOwnProperty.call(pageCommandHandlers, cmd.type)) pageCommandHandlers[cmd.type](cmd);
}

// ---- catching up with the server's toolbar and visibility state ---------------------------
// A new command replaces one the page has not taken yet, so a toggle sent
// within one poll of another is lost. The server keeps the state those
// toggles set: after every command it takes, the page reads that state and
// applies what changed there since its last read. Whatever the page keeps
// apart from the server stays as it is: an undo (never posted) and, for a
// page that loaded later, its own defaults.
const _TOOLBAR_DEFAULTS = toolbarDefaults();
let _serverSeen = { flags: { ..._TOOLBAR_DEFAULTS }, visibility: {} }; // the server's state at the last read used
let _stateReadsSent = 0;
let _stateReadUsed = 0;

function _serverView(state) {
  const flags = {};
  const given = state.toolbar_flags && typeof state.toolbar_flags === 'object' ? state.toolbar_flags : {};
  for (const name of Object.keys(_TOOLBAR_DEFAULTS)) flags[name] = given[name] === true; // never set: off
  const visibility = {};
  const shown = state.component_visibility && typeof state.component_visibility === 'object' ? state.component_visibility : {};
  for (const [name, v] of Object.entries(shown)) visibility[name] = v !== false; // never set: shown
  return { flags, visibility };
}

// The server's state, or null when the answer is not the newest one used or
// may predate a change the page posted meanwhile (its echo brings a new read).
async function _readServerView() {
  const id = ++_stateReadsSent;
  const changes = pageChangeCount();
  const state = await fetchJson('state');
  if (!state || typeof state !== 'object' || id < _stateReadUsed || changes !== pageChangeCount()) return null;
  _stateReadUsed = id;
  return _serverView(state);
}

async function _catchUpWithServer() {
  const now = await _readServerView();
  if (!now) return;
  const before = _serverSeen;
  _serverSeen = now;
  for (const [name, value] of Object.entries(now.flags)) {
    if (before.flags[name] !== value) _applyToolbarFlag(name, value);
  }
  for (const name of new Set([...Object.keys(before.visibility), ...Object.keys(now.visibility)])) {
    const was = before.visibility[name] !== false;
    const is = now.visibility[name] !== false;
    if (was !== is) setComponentVisibility(name, is, true);
  }
  requestFrame();
}

async function _pollPageCommand() {
  try {
    const r = await fetch('api/camera-command');
    if (!r.ok) return;
    const cmd = await r.json();
    // through the contract's name, so a wrapper put in its place sees every command
    window.applyPageCommand(cmd);
    if (!cmd) return;
    requestFrame();
    await _catchUpWithServer();
  } catch (_) {
    // a lost or unreadable command is dropped
  }
}

export function startPageCommands() {
  // what the server holds when the page starts is its starting point, not applied
  _readServerView().then((now) => { if (now) _serverSeen = now; }).catch(() => {});
  setInterval(_pollPageCommand, 500);
}
