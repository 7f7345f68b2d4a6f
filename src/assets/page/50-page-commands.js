// ---- Page commands from the mailbox ------------------------------------------------------
// The server keeps one pending command; the page takes it every 500 ms. The
// page's own toolbar and visibility changes come back this way too, and
// re-applying them changes nothing.

let tourInterval = null;

function _stopTour() {
  if (tourInterval !== null) clearInterval(tourInterval);
  tourInterval = null;
}

function _startTour() {
  _stopTour();
  tourInterval = setInterval(() => {
    const cam = _camera();
    if (cam) cam.alpha += 0.015;
  }, 50);
}

function _walkthroughPaused() {
  // eslint-disable-next-line no-undef
  return typeof _wtPaused !== 'undefined' ? !!_wtPaused : !!window._wtPaused;
}

const _walkthroughActions = {
  start: () => _callHook('walkthroughStart'),
  close: () => _callHook('walkthroughClose'),
  next: () => _callHook('walkthroughNext'),
  prev: () => _callHook('walkthroughPrev'),
  pause: () => { if (!_walkthroughPaused()) _callHook('walkthroughTogglePause'); },
  resume: () => { if (_walkthroughPaused()) _callHook('walkthroughTogglePause'); },
};

function applyPageCommand(cmd) {
  if (!cmd || typeof cmd !== 'object') return;
  switch (cmd.type) {
    case 'set_view':
      setView(cmd.view);
      toast('view → ' + cmd.view);
      break;
    case 'set_camera': {
      const cam = _camera();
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
      _callHook('setComponentVisibility', cmd.name, Boolean(cmd.visible), true);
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
    applyPageCommand(cmd);
    if (cmd) _requestFrame();
  } catch (_) {
    // a lost or unreadable command is dropped
  }
}

setInterval(_pollPageCommand, 500);
