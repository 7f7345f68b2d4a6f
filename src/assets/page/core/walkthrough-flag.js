// ---- Whether the walkthrough runs -------------------------------------------------------
// The player sets it; a highlight leaves the camera to the player's flights
// then, and the Nets panel stays hidden. It sits down here so that the
// sections the player drives ask it without importing one another.

import { publishValue } from './window-values.js';

let _wtActive = false;

publishValue('_wtActive', () => _wtActive, (v) => { _wtActive = v; });

export function walkthroughActive() {
  return _wtActive;
}

export function setWalkthroughActive(active) {
  _wtActive = active;
}
