// ---- Component visibility, promotion and undo ------------------------------------------------
// Hidden components are ghosted, never removed, so they stay pickable. The
// GLB draws a package family as instances of one mesh and one material, so a
// component first gets meshes and materials of its own ("promotion") before
// anything about its look changes.

import { componentsChanged } from './changes.js';
import { isTestpointPad, setTestpointPadLook } from './testpoint-pads.js';
import { postPageChange } from '../core/bridge.js';
import { getComponentMap } from '../core/component-map.js';
import { typingTarget } from '../core/dom.js';
import { errorText } from '../core/format.js';
import { _isInstance, babylon, currentScene, requestFrame } from '../core/scene.js';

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

// ---- promotion ----------------------------------------------------------------
function _cloneMaterial(mat, name) {
  if (mat && typeof mat.clone === 'function') {
    const copy = mat.clone(name);
    if (copy) return copy;
  }
  return mat;
}

// A copy of `source` standing exactly where `instance` stands: under the
// instance's parent with the instance's own transform, so it belongs to the
// loaded model and goes with it when the next load clears the scene.
function _detachedCopy(source, name, instance, materialSuffix) {
  const parent = instance.parent || null;
  const copy = source.clone(name, parent, true);
  copy.parent = parent;
  copy.isPickable = instance.isPickable;
  copy.renderingGroupId = instance.renderingGroupId;
  copy.position = instance.position.clone();
  if (instance.rotationQuaternion) {
    copy.rotationQuaternion = instance.rotationQuaternion.clone();
  } else {
    copy.rotationQuaternion = null;
    copy.rotation = instance.rotation.clone();
  }
  copy.scaling = instance.scaling.clone();
  const mat = source.material;
  copy.material = _cloneMaterial(mat, (mat ? mat.name : '') + materialSuffix);
  copy.computeWorldMatrix(true);
  return copy;
}

function _replaceInEntries(oldMesh, newMesh) {
  for (const entry of getComponentMap().values()) {
    const i = entry.meshes.indexOf(oldMesh);
    if (i >= 0) entry.meshes[i] = newMesh;
  }
}

function _promoteComponent(name) {
  const entry = getComponentMap().get(name);
  if (!entry || entry.promoted) return false;
  const scene = currentScene();
  if (!babylon() || !scene) return false;
  const users = new Map();
  for (const m of scene.meshes) {
    const mat = m.material;
    if (mat) users.set(mat, (users.get(mat) || 0) + 1);
  }
  const out = [];
  for (const mesh of entry.meshes) {
    try {
      if (_isInstance(mesh)) {
        const src = mesh.sourceMesh;
        if (!src || typeof src.clone !== 'function') {
          out.push(mesh);
          continue;
        }
        const copy = _detachedCopy(src, src.name + '__promoted_' + name, mesh, '__promoted_' + name);
        mesh.dispose();
        out.push(copy);
      } else if (mesh.material && users.get(mesh.material) > 1 && typeof mesh.material.clone === 'function') {
        // The family's source mesh: its siblings render with its material,
        // so they move out to copies of their own first.
        for (const inst of (mesh.instances || []).slice()) {
          try {
            const copy = _detachedCopy(mesh, mesh.name + '__ejected_' + inst.name, inst, '__ejected_' + inst.name);
            _replaceInEntries(inst, copy);
            inst.dispose();
          } catch (err) {
            console.warn('[promote] eject sibling failed', inst.name, err);
          }
        }
        mesh.material = _cloneMaterial(mesh.material, mesh.material.name + '__promoted_' + name);
        out.push(mesh);
      } else {
        out.push(mesh);
      }
    } catch (err) {
      console.warn('[promote] failed for', mesh && mesh.name, err);
      out.push(mesh);
    }
  }
  entry.meshes = out;
  entry.promoted = true;
  return true;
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

// A component's meshes that a layer may mark alone: promoted first, so a
// mark cannot bleed to sibling instances, and without the instances that
// remain (a failed promotion marks what there is).
export function ownMeshesOf(name) {
  const entry = getComponentMap().get(name);
  if (!entry) return [];
  try {
    _promoteComponent(name);
  } catch (_) {
    // mark what there is
  }
  return entry.meshes.filter((mesh) => !_isInstance(mesh));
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
