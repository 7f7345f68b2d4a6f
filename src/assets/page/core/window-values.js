// ---- Page values on window ---------------------------------------------------------
// Snippets, the static export and the tests reach some of the page's values by
// bare name. Each value lives in the one module that owns it; that module puts
// a window property on it here which reads and assigns the live value, so a
// bare name or window.<name> reaches the same value the modules use.

export function publishValue(name, get, set) {
  // node's tests of the pure functions import the modules without a page
  if (typeof window === 'undefined') return;
  Object.defineProperty(window, name, { get, set: set || (() => {}), enumerable: true, configurable: true });
}
