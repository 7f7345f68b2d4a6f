// ---- A component's own meshes ------------------------------------------------------------
// The GLB draws a package family as instances of one mesh and one material, so
// a component first gets meshes and materials of its own ("promotion") before
// anything may change its look or mark it alone. Visibility, highlights and
// the tools' outlines all promote, so it sits down here.

import { getComponentMap } from './component-map.js';
import { _isInstance, babylon, currentScene } from './scene.js';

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

export function _promoteComponent(name) {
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
