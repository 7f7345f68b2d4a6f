// ---- Nets x-ray mode ----------------------------------------------------------------------
// While the mode is on, every routed net of circuit.json is rebuilt as flat
// copper on both sides of a see-through board, and one net at a time can be
// selected: its copper brightens, the rest fades and the camera glides to
// it. Turning the mode off disposes all of it. The panel above hears of each
// build, selection and end through the hooks it sets.

import { _traceNetsFromCircuit } from './circuit-nets.js';
import { COPPER_THICKNESS, NET_ALPHA, NET_COPPER, buildCopper, copperHeights, netMaterial, sharedCopperMaterials } from './copper.js';
import { mapSx, mapSy } from '../core/board-frame.js';
import { boardMeshes, isBoardMesh } from '../core/board-meshes.js';
import { fetchCircuitJson } from '../core/circuit.js';
import { num } from '../core/format.js';
import { toast } from '../core/notes.js';
import { babylon, currentCamera, currentScene, requestFrame } from '../core/scene.js';
import { easeOutCubic, glideCamera, meshesBounds } from '../viewer/framing.js';
import { _getHighlightLayer, glowLayer } from '../viewer/scene-layers.js';

// The nets and their copper are the contract's script-level `_traceNets` and
// `_traceMeshes` (snippets reach them by bare name, and they are no window
// properties); only this module uses the names, the others read them here.
export function traceNets() {
  return _traceNets;
}

// The copper meshes of one net while the mode is on; none otherwise.
export function netMeshes(netId) {
  return _traceMeshes.get(netId) || [];
}

const _NET_XRAY_ALPHA = 0.30;
const _NET_GLOW = 0.15;
const _NET_OWN_MESH = /^(netTrace-|netVia-|netPad-|plateRing-|plateBot-|plateTop-|plateSleeve-)/;
const _NET_NOT_LIFTED = /^(shadowGround|viewCube|skybox|__)/;

export const _nets = {
  active: false,
  enabling: null, // { generation, done } of the running enable, so a second click does not build twice
  generation: 0, // bumped by every disable, so a late enable gives up
  circuit: null, // circuit.json, fetched once it answers
  selected: null,
  ports: [], // { x, y, netId, pcbPortId } of pcb_ports on a net
  portNet: new Map(), // pcb_port_id -> net id
  heights: null, // copper heights while the mode is on
  mats: null, // shared resting materials
  orphans: [],
  orphanCount: 0,
  orphanMat: null,
  orphanDim: null,
  perMesh: new Map(), // mesh -> its own selected or dimmed material
  savedGlow: null,
  lifted: [],
  tpHidden: [],
  xray: [],
  flight: null, // the camera's glide to the selected net, { stop() }
};

let _panel = { built: () => {}, selected: () => {}, off: () => {} };

// built() after the copper is made; selected(id) after each selection
// (null: none); off() once the mode has ended.
export function setNetsPanelHooks(hooks) {
  _panel = Object.assign({}, _panel, hooks);
}

export function _traceFindNetAtPoint(x, y, tolerance) {
  const tol = num(tolerance, 1.5) * Math.abs(mapSx());
  let best = null;
  let bestD = Infinity;
  for (const p of _nets.ports) {
    if (typeof p.x !== 'number' || typeof p.y !== 'number') continue;
    const d = Math.hypot(p.x * mapSx() - x, p.y * mapSy() - y);
    if (d < bestD) {
      bestD = d;
      best = p;
    }
  }
  return best && bestD <= tol ? best.netId : null;
}

// ---- on and off ---------------------------------------------------------------------------
// An unavailable file is asked for again at the next open.
async function _traceFetchCircuit() {
  if (!_nets.circuit) _nets.circuit = await fetchCircuitJson();
  return _nets.circuit;
}

export function enableTraceMode() {
  if (_nets.active) return Promise.resolve();
  const generation = _nets.generation;
  // an enable that a later disable overtook gives up; this one starts afresh
  if (_nets.enabling && _nets.enabling.generation === generation) return _nets.enabling.done;
  const run = { generation, done: null };
  run.done = (async () => {
    try {
      const cj = await _traceFetchCircuit();
      if (generation !== _nets.generation || _nets.active) return;
      if (!cj) {
        toast('nets: circuit.json unavailable');
        return;
      }
      const scene = currentScene();
      if (!scene || !babylon()) return;
      _traceStart(scene, cj);
    } finally {
      if (_nets.enabling === run) _nets.enabling = null;
    }
  })();
  _nets.enabling = run;
  return run.done;
}

function _traceStart(scene, cj) {
  const built = _traceNetsFromCircuit(cj);
  _nets.ports = built.ports;
  _nets.portNet = built.portNet;
  _traceNets = built.nets;
  _nets.active = true;
  // the highlight layer brings the glow layer on first use
  if (!glowLayer()) {
    try {
      _getHighlightLayer(babylon(), scene);
    } catch (_) {
      // no glow then
    }
  }
  const glow = glowLayer();
  if (glow) {
    _nets.savedGlow = { intensity: glow.intensity, enabled: glow.isEnabled };
    glow.intensity = _NET_GLOW;
    glow.isEnabled = true;
  }
  for (const m of scene.meshes) {
    const name = String(m.name || '');
    if (!m.position || isBoardMesh(m) || _NET_OWN_MESH.test(name) || _NET_NOT_LIFTED.test(name)) continue;
    _nets.lifted.push({ mesh: m, z: m.position.z });
    m.position.z += COPPER_THICKNESS;
  }
  for (const m of scene.meshes) {
    if (!String(m.name || '').startsWith('synth-tp-')) continue;
    _nets.tpHidden.push({ mesh: m, enabled: m.isEnabled(false) });
    m.setEnabled(false);
  }
  _nets.heights = copperHeights();
  _nets.mats = sharedCopperMaterials(scene);
  const copper = buildCopper(cj, _traceNets, _nets.portNet, _nets.heights, _nets.mats, scene);
  _nets.orphanMat = copper.orphans.mat;
  _nets.orphans = copper.orphans.meshes;
  _nets.orphanCount = copper.orphans.count;
  _traceMeshes.clear();
  for (const [id, meshes] of copper.byNet) _traceMeshes.set(id, meshes);
  _panel.built();
  _xrayBoard();
  if (_nets.selected !== null) selectNet(_nets.selected);
  toast('nets: ' + _traceNets.length + ' • plated holes: ' + _nets.orphanCount + ' • board x-ray');
}

// The board turns see-through, so bottom copper and vias show while the
// components still hide what lies under them.
function _xrayBoard() {
  const saved = new Set();
  for (const m of boardMeshes()) {
    const mat = m.material;
    if (!mat || saved.has(mat)) continue;
    saved.add(mat);
    _nets.xray.push({
      mat,
      alpha: mat.alpha,
      transparencyMode: mat.transparencyMode,
      backFaceCulling: mat.backFaceCulling,
      disableDepthWrite: mat.disableDepthWrite,
    });
    mat.alpha = _NET_XRAY_ALPHA;
    mat.transparencyMode = 2; // alpha blend
    mat.backFaceCulling = false;
    mat.disableDepthWrite = true;
  }
}

export function disableTraceMode() {
  _nets.generation++;
  if (!_nets.active) return;
  _nets.active = false;
  selectNet(null);
  if (_nets.flight) _nets.flight.stop();
  for (const meshes of _traceMeshes.values()) for (const m of meshes) _netDispose(m);
  _traceMeshes.clear();
  for (const mat of _nets.perMesh.values()) _netDispose(mat);
  _nets.perMesh.clear();
  for (const m of _nets.orphans) _netDispose(m);
  _nets.orphans = [];
  _nets.orphanCount = 0;
  for (const mat of [_nets.orphanMat, _nets.orphanDim, ...(_nets.mats ? Object.values(_nets.mats) : [])]) {
    if (mat) _netDispose(mat);
  }
  _nets.orphanMat = null;
  _nets.orphanDim = null;
  _nets.mats = null;
  _nets.heights = null;
  _traceNets = [];
  for (const x of _nets.xray.reverse()) {
    x.mat.alpha = x.alpha;
    x.mat.transparencyMode = x.transparencyMode;
    x.mat.backFaceCulling = x.backFaceCulling;
    x.mat.disableDepthWrite = x.disableDepthWrite;
  }
  _nets.xray = [];
  const glow = glowLayer();
  if (glow && _nets.savedGlow) {
    glow.intensity = _nets.savedGlow.intensity;
    glow.isEnabled = _nets.savedGlow.enabled;
  }
  _nets.savedGlow = null;
  for (const { mesh, z } of _nets.lifted) if (!mesh.isDisposed()) mesh.position.z = z;
  _nets.lifted = [];
  for (const { mesh, enabled } of _nets.tpHidden) if (!mesh.isDisposed()) mesh.setEnabled(enabled);
  _nets.tpHidden = [];
  _panel.off();
  toast('nets: off (back to baked surface)');
}

// A model reload may have disposed the mode's meshes already.
export function _netDispose(x) {
  try {
    if (typeof x.isDisposed !== 'function' || !x.isDisposed()) x.dispose();
  } catch (_) {
    // gone with the old scene
  }
}

// ---- selection ------------------------------------------------------------------------------
function _netOwnMaterial(mesh, colour, alpha) {
  let mat = _nets.perMesh.get(mesh);
  if (!mat) {
    mat = netMaterial(mesh.name + '-look', colour, alpha, mesh.getScene());
    _nets.perMesh.set(mesh, mat);
  }
  mat.emissiveColor.set(colour[0], colour[1], colour[2]);
  mat.alpha = alpha;
  return mat;
}

export function selectNet(netId) {
  const id = netId === undefined ? null : netId;
  _nets.selected = id;
  if (_nets.active && _nets.mats) {
    const glow = glowLayer();
    // the highlight pulse switches an idle glow layer off
    if (glow && id !== null) glow.isEnabled = true;
    for (const [nid, meshes] of _traceMeshes) {
      const chosen = id !== null && nid === id;
      for (const m of meshes) {
        if (glow) {
          if (chosen) glow.removeExcludedMesh(m);
          else glow.addExcludedMesh(m);
        }
        const side = m._traceKind === 'via' ? 'via' : m._traceLayer === 'bottom' ? 'bottom' : 'top';
        const look = NET_COPPER[side];
        if (id === null) m.material = _nets.mats[side];
        else if (chosen) m.material = _netOwnMaterial(m, look.selected, NET_ALPHA.selected);
        else m.material = _netOwnMaterial(m, look.rest, NET_ALPHA.dim);
      }
    }
    if (id !== null && !_nets.orphanDim) {
      _nets.orphanDim = netMaterial('plateCopperDim', NET_COPPER.via.rest, NET_ALPHA.dim, currentScene());
    }
    for (const m of _nets.orphans) m.material = id === null ? _nets.orphanMat : _nets.orphanDim;
    const meshes = id === null ? null : _traceMeshes.get(id);
    if (meshes && meshes.length) _traceFlyTo(meshes);
  }
  _panel.selected(id);
  requestFrame(); // copper colours change in place
}

// The camera glides to the net's copper, also during a walkthrough.
function _traceFlyTo(meshes) {
  const cam = currentCamera();
  const B = babylon();
  const bounds = meshesBounds(meshes);
  if (!cam || !B || !bounds) return;
  const { min, max } = bounds;
  const centre = new B.Vector3((min.x + max.x) / 2, (min.y + max.y) / 2, (min.z + max.z) / 2);
  const span = Math.max(max.x - min.x, max.y - min.y);
  const radius = Math.max(1.4 * span, cam.lowerRadiusLimit || 0.5);
  if (_nets.flight) _nets.flight.stop();
  _nets.flight = glideCamera(cam, centre, radius, 600, easeOutCubic, (done) => {
    if (_nets.flight === done) _nets.flight = null;
  });
}
