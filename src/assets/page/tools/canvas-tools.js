// ---- Canvas tools: who owns hover and clicks ----------------------------------------------
// Measure and Inspect share one hover pipeline over the 3D view; at most one
// of them is the active tool.

import { _canvasPoint } from '../core/dom.js';
import { currentScene, currentViewer } from '../core/scene.js';
import { publishValue } from '../core/window-values.js';

let activeTool = null; // the canvas tool that owns hover and clicks: null, "measure" or "inspect"

publishValue('activeTool', () => activeTool, (v) => { activeTool = v; });

export function activeCanvasTool() {
  return activeTool;
}

export function setActiveCanvasTool(tool) {
  activeTool = tool;
}

export const _toolHover = { last: 0, timer: null, buttonDown: false, down: null, clientX: 0, clientY: 0 };

// The scene position of a client point on the viewer's canvas, or null.
function _toolCanvasPoint(clientX, clientY) {
  const canvas = document.querySelector('#viewer-wrap canvas');
  if (!canvas) return null;
  return _canvasPoint({ clientX, clientY }, canvas);
}

export function _toolPick(clientX, clientY) {
  const scene = currentScene();
  const p = _toolCanvasPoint(clientX, clientY);
  if (!scene || !p) return null;
  const hit = scene.pick(p.x, p.y);
  return hit && hit.hit && hit.pickedMesh ? hit : null;
}

// What the pipeline calls on each tool, registered by the tool itself:
// hover(clientX, clientY), clearHover() and off().
const _tools = {};
export function registerCanvasTool(name, hooks) {
  _tools[name] = hooks;
}

// Turns `tool` off when it is the active one, else makes it the active one
// (turning the other off); answers whether it is now on.
export function _toggleTool(tool) {
  const was = activeTool;
  if (was && _tools[was]) _tools[was].off();
  activeTool = was === tool ? null : tool;
  return activeTool === tool;
}

// Removes every hover preview; Inspect's card goes too unless it is pinned.
export function clearHover() {
  for (const name of ['measure', 'inspect']) if (_tools[name]) _tools[name].clearHover();
}

function _toolHoverStep() {
  clearTimeout(_toolHover.timer);
  _toolHover.timer = null;
  _toolHover.last = performance.now();
  if (!activeTool || _toolHover.buttonDown) return;
  if (!currentViewer()) {
    clearHover();
    return;
  }
  if (_tools[activeTool]) _tools[activeTool].hover(_toolHover.clientX, _toolHover.clientY);
}

export function wireToolHover() {
  const wrap = document.getElementById('viewer-wrap');
  if (!wrap) return;
  wrap.addEventListener('pointerdown', (e) => {
    _toolHover.buttonDown = true;
    _toolHover.down = { x: e.clientX, y: e.clientY };
  }, true);
  window.addEventListener('pointerup', () => { _toolHover.buttonDown = false; }, true);
  wrap.addEventListener('mousemove', (e) => {
    _toolHover.clientX = e.clientX;
    _toolHover.clientY = e.clientY;
    if (!activeTool) return;
    // picking and building meshes during an orbit break the camera's pointer handling
    if (_toolHover.buttonDown || e.buttons) {
      clearHover();
      return;
    }
    const wait = 60 - (performance.now() - _toolHover.last);
    // at most one move per 60 ms, and the last one is never dropped
    if (wait > 0) {
      if (!_toolHover.timer) _toolHover.timer = setTimeout(_toolHoverStep, wait);
      return;
    }
    _toolHoverStep();
  });
  wrap.addEventListener('mouseleave', () => {
    clearTimeout(_toolHover.timer);
    _toolHover.timer = null;
    clearHover();
  });
}
