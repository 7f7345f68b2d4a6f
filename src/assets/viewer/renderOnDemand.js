// Render on demand. The engine's loop runs only while the picture can
// change: a request for a frame, or a source that says it is busy (an
// animation, a held key, a fading button), keeps it going; one more frame
// follows the last change, frames go on while textures and shaders are
// still arriving, and then the loop stops until the next request. An idle
// page draws nothing, so its timers and the bridge's polls run on time.
// changeSignals.js and the camera decide when to ask; anything that changes
// the scene behind their back calls requestFrame() itself.

const QUIET_FRAMES = 1;
const SETTLE_MS = 10000; // at most this long after a change for loads to finish

const state = {
  engine: null,
  scene: null,
  running: false,
  pending: false,
  quiet: 0,
  settleUntil: 0,
  renderFailed: false,
};
const busySources = new Set();

export function requestFrame() {
  state.pending = true;
  if (state.running || !state.engine || state.engine.isDisposed) return;
  state.running = true;
  state.engine.runRenderLoop(renderLoop);
}

// `isBusy()` is asked before every frame; while it answers true, frames go on.
// Returns the function that removes it again.
export function keepRenderingWhile(isBusy) {
  busySources.add(isBusy);
  requestFrame();
  return () => busySources.delete(isBusy);
}

// Starts rendering `scene` on `engine`, beginning with one frame.
export function startRenderOnDemand(engine, scene) {
  state.engine = engine;
  state.scene = scene;
  requestFrame();
}

export function stopRenderOnDemand() {
  if (state.engine && state.running) state.engine.stopRenderLoop(renderLoop);
  state.running = false;
  state.engine = null;
  state.scene = null;
}

function anyBusy(scene) {
  if (scene.animatables.length > 0) return true;
  for (const isBusy of busySources) {
    try {
      if (isBusy()) return true;
    } catch (_) {
      busySources.delete(isBusy);
    }
  }
  return false;
}

function settled(scene) {
  if (performance.now() >= state.settleUntil) return true;
  try {
    return scene.isReady(false);
  } catch (_) {
    return true;
  }
}

function halt() {
  state.running = false;
  if (state.engine) state.engine.stopRenderLoop(renderLoop);
}

function renderLoop() {
  const scene = state.scene;
  if (!scene || scene.isDisposed) {
    halt();
    return;
  }
  if (state.pending || anyBusy(scene)) {
    state.pending = false;
    state.quiet = 0;
    state.settleUntil = performance.now() + SETTLE_MS;
  } else if (state.quiet < QUIET_FRAMES) {
    state.quiet++;
  } else if (settled(scene)) {
    halt();
    return;
  }
  if (!scene.activeCamera) return;
  try {
    scene.render();
  } catch (err) {
    // keep the loop alive; one report is enough
    if (!state.renderFailed) console.error('[velk] render failed:', err);
    state.renderFailed = true;
  }
}
