// ---- The running tour's state ---------------------------------------------------------------
// Which step plays, since when and for how long, whether it is paused, and
// what the tour holds (the panels it hid, its orbit): shared by the player
// and the parts it drives, the step clock, the narration and the camera.

import { walkthroughActive } from '../core/walkthrough-flag.js';
import { cameraFlight } from '../viewer/flight.js';

export let _wtPaused = false;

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

export function setTourPaused(paused) {
  _wtPaused = paused;
}

// A tour that runs and is not paused: its timer, progress and orbit go on.
export function tourPlaying() {
  return walkthroughActive() && !_wtPaused;
}
