// ---- Selection, context menu and net picking on the 3D canvas -------------------------------

import { hasCableFixture, toggleCableFixture } from './cable-fixture.js';
import { highlightComponents } from './highlight.js';
import { componentRowKey } from './list.js';
import { _isConnectorName } from './mesh-matching.js';
import { componentIsVisible, setComponentVisibility } from './visibility.js';
import { getComponentMap } from '../core/component-map.js';
import { _canvasPoint, element } from '../core/dom.js';
import { currentScene } from '../core/scene.js';
import { publishValue } from '../core/window-values.js';
import { _traceFindNetAtPoint, selectNet } from '../nets/mode.js';
import { activeCanvasTool } from '../tools/canvas-tools.js';

let _selectedComponent = null; // the component last clicked on the canvas

publishValue('_selectedComponent', () => _selectedComponent, (v) => { _selectedComponent = v; });

export function selectedComponent() {
  return _selectedComponent;
}

// The component under the pointer (scene pointer position unless given);
// ghosted parts are found, the board never is.
export function findComponentAtPoint(x, y) {
  const scene = currentScene();
  if (!scene) return null;
  const px = typeof x === 'number' ? x : scene.pointerX;
  const py = typeof y === 'number' ? y : scene.pointerY;
  const hit = scene.pick(px, py, (m) => !!m.name && m.isEnabled());
  if (!hit || !hit.hit || !hit.pickedMesh) return null;
  for (const [name, entry] of getComponentMap()) {
    if (name === 'Board') continue;
    if (entry.meshes.includes(hit.pickedMesh)) return { name, meta: entry, mesh: hit.pickedMesh };
  }
  return null;
}

// Measure and Inspect own the canvas while they are on.
function _canvasToolActive() {
  if (activeCanvasTool()) return true;
  return ['tb-measure', 'tb-inspect'].some((id) => {
    const el = document.getElementById(id);
    return !!el && el.classList.contains('active');
  });
}

function _selectComponent(name) {
  _selectedComponent = name;
  highlightComponents(name ? [name] : []);
}

// ---- context menu ------------------------------------------------------------------
let _contextMenu = null;

function _closeComponentMenu() {
  if (_contextMenu) _contextMenu.remove();
  _contextMenu = null;
}

function _findInComponentsPanel(name) {
  const panel = document.getElementById('comp-overlay');
  if (panel && panel.style.display === 'none') {
    const btn = document.getElementById('tb-comp');
    if (btn) btn.click();
  }
  setTimeout(() => {
    const key = componentRowKey(name);
    const row = Array.from(document.querySelectorAll('#co-list .co-row')).find((r) => r.getAttribute('data-comp-row') === key);
    if (!row) return; // inside a collapsed group
    row.scrollIntoView({ behavior: 'smooth', block: 'center' });
    row.style.outline = '2px solid var(--accent, #00b8b1)';
    setTimeout(() => { row.style.outline = ''; }, 1500);
  }, 50);
}

function _openComponentMenu(hit, clientX, clientY) {
  _closeComponentMenu();
  const { name } = hit;
  const entry = getComponentMap().get(name) || hit.meta || {};
  const menu = element('div', 'comp-context-menu');
  menu.id = 'comp-context-menu';
  menu.appendChild(element('div', 'ccm-header', name + '  — ' + (entry.kind || 'misc')));
  const item = (text, run) => {
    const row = element('div', 'ccm-item', text);
    row.addEventListener('click', (e) => {
      e.stopPropagation();
      _closeComponentMenu();
      run();
    });
    menu.appendChild(row);
  };
  const visible = componentIsVisible(name);
  item((visible ? 'Hide ' : 'Show ') + name + '  (space)', () => setComponentVisibility(name, !visible, false));
  item('Find in Components HUD', () => _findInComponentsPanel(name));
  item('Copy name to clipboard', () => {
    try {
      Promise.resolve(navigator.clipboard.writeText(name)).catch(() => {});
    } catch (_) {
      // no clipboard here
    }
  });
  if (_isConnectorName(name)) {
    const shown = hasCableFixture(name);
    item(shown ? 'Hide cable-plug fixture' : 'Show cable-plug fixture (visual mouth-direction test)',
      () => toggleCableFixture(name, entry, !shown));
  }
  menu.style.left = Math.min(clientX, window.innerWidth - 220) + 'px';
  menu.style.top = Math.min(clientY, window.innerHeight - 200) + 'px';
  menu.addEventListener('click', (e) => e.stopPropagation());
  document.body.appendChild(menu);
  _contextMenu = menu;
}

function _wireMenuDismiss() {
  window.addEventListener('click', _closeComponentMenu);
  window.addEventListener('resize', _closeComponentMenu);
}

// ---- canvas wiring ------------------------------------------------------------------
const _wiredCanvases = new WeakSet();

function _wireCanvas(canvas) {
  if (_wiredCanvases.has(canvas)) return;
  _wiredCanvases.add(canvas);
  canvas.addEventListener('pointerdown', (e) => {
    if (e.button !== 0 || _canvasToolActive()) return;
    const p = _canvasPoint(e, canvas);
    const hit = findComponentAtPoint(p.x, p.y);
    _selectComponent(hit ? hit.name : null);
  });
  canvas.addEventListener('contextmenu', (e) => {
    e.preventDefault();
    const p = _canvasPoint(e, canvas);
    const hit = findComponentAtPoint(p.x, p.y);
    if (!hit) return;
    _selectComponent(hit.name);
    _openComponentMenu(hit, e.clientX, e.clientY);
  });
}

function watchForCanvas() {
  const look = () => {
    const canvas = document.querySelector('#viewer-wrap canvas');
    if (canvas) _wireCanvas(canvas);
    else setTimeout(look, 500);
  };
  look();
}

// ---- net picking while the Nets x-ray mode is on ---------------------------------------------
function wireNetPick() {
  const wrap = document.getElementById('viewer-wrap');
  const panel = document.getElementById('panel-3d');
  if (!wrap || !panel) return;
  let down = null;
  panel.addEventListener('pointerdown', (e) => { down = { x: e.clientX, y: e.clientY }; }, true);
  panel.addEventListener('click', (e) => {
    const start = down;
    down = null;
    const target = e.target instanceof Element ? e.target : null;
    if (!target || !wrap.contains(target)) return;
    if (target.closest('#trace-overlay, #toolbar, #measure-bar, #comp-overlay')) return;
    if (start && (e.clientX - start.x) ** 2 + (e.clientY - start.y) ** 2 > 25) return; // a drag
    const netsOn = document.getElementById('tb-trace');
    if (!netsOn || !netsOn.classList.contains('active')) return;
    const measure = document.getElementById('tb-measure');
    if (measure && measure.classList.contains('active')) return;
    const scene = currentScene();
    const canvas = wrap.querySelector('canvas');
    if (!scene || !canvas) return;
    const p = _canvasPoint(e, canvas);
    const netHit = scene.pick(p.x, p.y, (m) => m._netId !== undefined && m._netId !== null);
    if (netHit && netHit.hit && netHit.pickedMesh) {
      selectNet(netHit.pickedMesh._netId);
      return;
    }
    const any = scene.pick(p.x, p.y);
    if (!any || !any.hit || !any.pickedPoint) return;
    const id = _traceFindNetAtPoint(any.pickedPoint.x, any.pickedPoint.y, 1.5);
    if (id !== null && id !== undefined) selectNet(id);
  });
}

export function wireSelection() {
  _wireMenuDismiss();
  watchForCanvas();
  wireNetPick();
}
