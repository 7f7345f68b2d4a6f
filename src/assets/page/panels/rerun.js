// ---- Re-run button ----------------------------------------------------------------------------
// Asks the server to rebuild the board; Shift also clears manual-edits.json.
// The new model arrives through the 3-second GLB poll, or 2 s after success.

import { loadCurrentGlb, setDrawingLoaded } from '../viewer/host.js';

export function wireRerunButton() {
  const btn = document.getElementById('btn-rerun');
  if (!btn) return;
  const label = btn.textContent;
  let restoreTimer = null;
  const show = (text, restoreAfterMs) => {
    clearTimeout(restoreTimer);
    btn.textContent = text;
    if (restoreAfterMs) restoreTimer = setTimeout(() => { btn.textContent = label; }, restoreAfterMs);
  };
  btn.addEventListener('click', async (e) => {
    const clean = !!e.shiftKey;
    btn.disabled = true;
    show(clean ? '⟳ Running (clean)…' : '⟳ Running…');
    let r;
    try {
      r = await fetch(clean ? 'rerun?clean=1' : 'rerun', { method: 'POST' });
    } catch (_) {
      btn.disabled = false;
      show('⚠ Error', 2500);
      return;
    }
    btn.disabled = false;
    if (r.status < 200 || r.status > 299) {
      show('⚠ Failed', 2500);
      return;
    }
    show(clean ? '⟳ Re-ran (clean)' : '⟳ Re-ran', 2500);
    setTimeout(() => {
      setDrawingLoaded('pcb', false);
      setDrawingLoaded('schematic', false);
      loadCurrentGlb(true);
    }, 2000);
  });
}
