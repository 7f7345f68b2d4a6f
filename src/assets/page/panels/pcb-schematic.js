// ---- PCB and schematic panels --------------------------------------------------------------
// The build's pcb.svg and schematic.svg with pan and zoom. The drawings come
// from the project, so they are shown as images: an SVG inside <img> runs no
// script and loads nothing. The image's address is a data: one, not a blob:
// one, because a blob's document opened on its own (the image opened in a
// tab of its own) has the page's origin and would run the drawing's script
// there; a data: document's origin is nobody's.

import { element } from '../core/dom.js';
import { errorText } from '../core/format.js';
import { setDrawingLoaded } from '../viewer/host.js';

export function setupPanzoom(viewportId, stageId) {
  const viewport = document.getElementById(viewportId);
  const stage = document.getElementById(stageId);
  const state = { scale: 1, ox: 0, oy: 0, dragging: false, px: 0, py: 0, ox0: 0, oy0: 0 };
  const apply = () => {
    if (stage) stage.style.transform = 'translate(' + state.ox + 'px, ' + state.oy + 'px) scale(' + state.scale + ')';
  };
  const pz = {
    state,
    apply,
    // Fits the drawing of the given size into the viewport.
    fit(width, height) {
      if (!viewport) return;
      const vw = viewport.clientWidth;
      const vh = viewport.clientHeight;
      const w = width > 0 ? width : pz.size ? pz.size.width : 800;
      const h = height > 0 ? height : pz.size ? pz.size.height : 600;
      state.scale = 0.92 * Math.min(vw / w, vh / h);
      state.ox = (vw - w * state.scale) / 2;
      state.oy = (vh - h * state.scale) / 2;
      apply();
    },
    size: null,
  };
  if (!viewport || !stage) return pz;
  viewport.addEventListener('wheel', (e) => {
    e.preventDefault();
    const factor = e.deltaY < 0 ? 1.15 : 1 / 1.15;
    const rect = viewport.getBoundingClientRect();
    const px = e.clientX - rect.left;
    const py = e.clientY - rect.top;
    state.ox = px - factor * (px - state.ox);
    state.oy = py - factor * (py - state.oy);
    state.scale *= factor;
    apply();
  }, { passive: false });
  viewport.addEventListener('mousedown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    Object.assign(state, { dragging: true, px: e.clientX, py: e.clientY, ox0: state.ox, oy0: state.oy });
    viewport.classList.add('dragging');
  });
  window.addEventListener('mousemove', (e) => {
    if (!state.dragging) return;
    state.ox = state.ox0 + (e.clientX - state.px);
    state.oy = state.oy0 + (e.clientY - state.py);
    apply();
  });
  window.addEventListener('mouseup', () => {
    if (!state.dragging) return;
    state.dragging = false;
    viewport.classList.remove('dragging');
  });
  return pz;
}

// Made on first use: a tab switch may ask for a panel before this section ran.
export function _svgPanzoom(kind) {
  const made = _svgPanzoom.made || (_svgPanzoom.made = {});
  if (!made[kind]) made[kind] = setupPanzoom(kind + '-viewport', kind + '-stage');
  return made[kind];
}

// A plain number of user units ("800" or "800px"); "100%" and the like are not sizes.
function _svgLength(text) {
  const m = /^\s*([0-9]*\.?[0-9]+(?:e[+-]?[0-9]+)?)(px)?\s*$/i.exec(text || '');
  return m ? Number(m[1]) : NaN;
}

// The drawing's size: its width and height attributes, else its view box.
export function svgDrawingSize(markup) {
  try {
    const doc = new DOMParser().parseFromString(markup, 'image/svg+xml');
    const svg = doc.documentElement;
    if (svg && svg.localName === 'svg') {
      const w = _svgLength(svg.getAttribute('width'));
      const h = _svgLength(svg.getAttribute('height'));
      if (w > 0 && h > 0) return { width: w, height: h };
      const box = (svg.getAttribute('viewBox') || '').trim().split(/[\s,]+/).map(Number);
      if (box.length === 4 && box[2] > 0 && box[3] > 0) return { width: box[2], height: box[3] };
    }
  } catch (_) {
    // unreadable: the default size
  }
  return { width: 800, height: 600 };
}

// A function, not a table: tab switching may call in before this section runs.
function _svgPanelInfo(kind) {
  return kind === 'pcb'
    ? { file: 'pcb.svg', title: 'PCB' }
    : { file: 'schematic.svg', title: 'Schematic' };
}

function _dataAddress(blob) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result);
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(blob);
  });
}

function _stageMessage(stage, parts) {
  stage.textContent = '';
  stage.style.transform = '';
  stage.classList.add('svg-empty');
  const note = element('div', 'svg-empty-note');
  for (const [text, code] of parts) note.appendChild(code ? element('code', null, text) : document.createTextNode(text));
  stage.appendChild(note);
}

async function _loadSvgPanel(kind) {
  const panel = _svgPanelInfo(kind);
  const stage = document.getElementById(kind + '-stage');
  if (!stage) return;
  const pz = _svgPanzoom(kind);
  try {
    const r = await fetch(panel.file + '?t=' + Date.now());
    if (!r.ok) {
      _stageMessage(stage, [[panel.title + ' not built yet — run ', false], ['bunx tsci build lib/index.tsx --svgs', true]]);
      return;
    }
    const markup = await r.text();
    const size = svgDrawingSize(markup);
    const img = document.createElement('img');
    img.className = 'svg-drawing';
    img.alt = panel.title;
    img.draggable = false;
    img.style.width = size.width + 'px';
    img.style.height = size.height + 'px';
    img.src = await _dataAddress(new Blob([markup], { type: 'image/svg+xml' }));
    stage.classList.remove('svg-empty');
    stage.textContent = '';
    stage.appendChild(img);
    pz.size = size;
    setDrawingLoaded(kind, true);
    requestAnimationFrame(() => pz.fit(size.width, size.height));
  } catch (err) {
    _stageMessage(stage, [[panel.title + ' load failed: ' + errorText(err), false]]);
  }
}

export function loadPcb() {
  return _loadSvgPanel('pcb');
}

export function loadSchematic() {
  return _loadSvgPanel('schematic');
}

// Pan and zoom from the start, before a drawing loads.
export function wireSvgPanels() {
  _svgPanzoom('pcb');
  _svgPanzoom('schematic');
}
