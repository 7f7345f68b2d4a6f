// ---- "Components changed" ---------------------------------------------------------------
// Every enumeration of the model and every visibility change announce
// themselves here; the Components list listens and redraws, so the model and
// the visibility code never reach up to the list.

const _listeners = [];

export function onComponentsChanged(fn) {
  _listeners.push(fn);
}

export function componentsChanged() {
  for (const fn of _listeners) fn();
}
