// ---- Short notes of the page -----------------------------------------------------------
// The toast over the 3D view, the header's GLB pill and a toolbar button's
// "active" mark: small enough for every section to use, so they sit here.

let _toastTimer = null;
export function toast(text) {
  const el = document.getElementById('toast');
  if (!el) return;
  el.textContent = String(text);
  el.classList.add('show');
  clearTimeout(_toastTimer);
  _toastTimer = setTimeout(() => el.classList.remove('show'), 1400);
}

export function setGlbPill(text) {
  const el = document.getElementById('glb-pill');
  if (el) el.textContent = text;
}

export function _mark(id, on) {
  const el = document.getElementById(id);
  if (el) el.classList.toggle('active', !!on);
}
