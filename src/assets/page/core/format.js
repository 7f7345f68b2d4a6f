// ---- Values and texts shared by every section --------------------------------------

// A finite number, else the fallback (undefined without one).
export function num(v, fallback) {
  return typeof v === 'number' && Number.isFinite(v) ? v : fallback;
}

export function has(obj, key) {
  return Object.prototype.hasOwnProperty.call(obj, key);
}

// What the window API reports for an exception: its message, or the thrown value.
export function errorText(err) {
  return err && err.message !== undefined ? String(err.message) : String(err);
}
