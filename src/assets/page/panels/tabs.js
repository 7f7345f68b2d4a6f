// ---- Tabs and the URL hash ----------------------------------------------------------

import { loadPcb, loadSchematic } from './pcb-schematic.js';
import { withAccessToken } from '../core/bridge.js';
import { currentViewer } from '../core/scene.js';
import { drawingLoaded } from '../viewer/host.js';

const PANEL_NAMES = ['3d', 'pcb', 'schematic', 'parts', 'tsci-live'];

// RunFrame pulls tens of megabytes through the proxy: its frame loads only
// once somebody looks at it, and then keeps its page.
function _loadRunFrameOnce() {
  const frame = document.querySelector('#panel-tsci-live iframe.runframe');
  if (frame && !frame.hasAttribute('src')) frame.setAttribute('src', withAccessToken(frame.dataset.src));
}

export function switchTab(name) {
  document.querySelectorAll('.tab-primary, .tab-secondary').forEach((tab) => {
    tab.classList.toggle('active', tab.dataset.panel === name);
  });
  for (const p of PANEL_NAMES) {
    const panel = document.getElementById('panel-' + p);
    if (panel) panel.classList.toggle('active', p === name);
  }
  if (name === 'tsci-live') _loadRunFrameOnce();
  if (name === 'pcb' && !drawingLoaded('pcb')) loadPcb();
  if (name === 'schematic' && !drawingLoaded('schematic')) loadSchematic();
  if (name === '3d') {
    // a hidden canvas has no size; give the engine the panel's size again
    setTimeout(() => {
      try {
        currentViewer().getEngine().resize();
      } catch (_) {
        // no viewer yet
      }
    }, 60);
  }
}

export function applyPanelHash() {
  const name = location.hash.replace(/^#/, '');
  if (PANEL_NAMES.includes(name)) switchTab(name);
}

export function wireTabs() {
  document.querySelectorAll('.tab-primary, .tab-secondary').forEach((tab) => {
    tab.addEventListener('click', () => switchTab(tab.dataset.panel));
  });
  window.addEventListener('hashchange', applyPanelHash);
  applyPanelHash();
}
