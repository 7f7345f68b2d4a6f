// ---- Component visibility and undo ------------------------------------------------
// Hidden components are ghosted, never removed, so they stay pickable. A
// component is promoted to meshes and materials of its own
// (core/own-meshes.js) before its look changes.

import { componentsChanged } from './changes.js';
import { isTestpointPad, setTestpointPadLook } from './testpoint-pads.js';
import { postPageChange } from '../core/bridge.js';
import { getComponentMap } from '../core/component-map.js';
import { typingTarget } from '../core/dom.js';
import { errorText } from '../core/format.js';
import { _promoteComponent } from '../core/own-meshes.js';
import { requestFrame } from '../core/scene.js';

export const _hiddenComponents = new Set();
export const _visibilityHistory = []; // {name, prevVisible}, newest last
const _VISIBILITY_HISTORY_MAX = 50;
const _GHOST_ALPHA = 0.2;

export function componentIsVisible(name) {
  return !_hiddenComponents.has(name);
}

function _applyGhostLook(meshes, visible) {
  const alpha = visible ? 1.0 : _GHOST_ALPHA;
  for (const m of meshes) {
    const mat = m.material;
    if (mat) {
      mat.alpha = alpha;
      // a restored material left in blend mode lets the silkscreen behind show through
      mat.transparencyMode = alpha < 1 ? 2 : 0;
    } else {
      m.visibility = alpha;
    }
  }
}

export function setComponentVisibility(name, visible, localOnly) {
  const entry = getComponentMap().get(name);
  if (!entry) return;
  visible = !!visible;
  const current = componentIsVisible(name);
  if (current === visible) return;
  if (!localOnly) {
    _visibilityHistory.push({ name, prevVisible: current });
    while (_visibilityHistory.length > _VISIBILITY_HISTORY_MAX) _visibilityHistory.shift();
  }
  if (visible) _hiddenComponents.delete(name);
  else _hiddenComponents.add(name);
  if (entry.kind === 'testpoint') {
    // The pad recolours: a plain alpha change would show the baked pad
    // through it. Any other mesh of a test point fades like every part.
    for (const m of entry.meshes) if (isTestpointPad(m)) setTestpointPadLook(m, visible);
    _applyGhostLook(entry.meshes.filter((m) => !isTestpointPad(m)), visible);
  } else {
    _promoteComponent(name);
    _applyGhostLook((getComponentMap().get(name) || entry).meshes, visible);
  }
  componentsChanged();
  requestFrame(); // a test point changes colour only
  if (!localOnly) postPageChange('api/toggle-component', { name, visible }).catch(() => {});
}

// ---- window API ------------------------------------------------------------------
export function _namesOfKind(kind) {
  const names = [];
  for (const [name, entry] of getComponentMap()) if (entry && entry.kind === kind) names.push(name);
  return names;
}

export function toggleGroup(kind, visible) {
  try {
    const names = _namesOfKind(kind);
    for (const name of names) setComponentVisibility(name, !!visible, false);
    return { ok: true, kind, count: names.length, visible: !!visible, names };
  } catch (err) {
    return { error: errorText(err) };
  }
}

export function promoteComponent(name) {
  try {
    const ok = _promoteComponent(name);
    const entry = getComponentMap().get(name);
    return { ok: !!ok, promoted: !!(entry && entry.promoted) };
  } catch (err) {
    return { error: errorText(err) };
  }
}

// ---- undo --------------------------------------------------------------------------
export function wireUndo() {
  window.addEventListener('keydown', (e) => {
    if (!(e.ctrlKey || e.metaKey) || (e.key || '').toLowerCase() !== 'z') return;
    if (typingTarget(document.activeElement)) return;
    const last = _visibilityHistory.pop();
    if (!last) return; // nothing to undo: the browser keeps the key
    e.preventDefault();
    setComponentVisibility(last.name, last.prevVisible, true);
  });
}
