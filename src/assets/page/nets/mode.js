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
  selected: null,
  ports: [], // { x, y, netId, pcbPortId } of pcb_ports on a net
  portNet: new Map(), // pcb_port_id -> net id
  heights: null, // copper heights while the mode is on
  mats: null, // shared resting materials
  looks: null, // shared selected and dimmed materials, made on the first selection
  orphans: [],
  orphanCount: 0,
  orphanMat: null,
  orphanDim: null,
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
// The file is the current build's (read once per build and shared); an
// unavailable one is asked for again at the next open.
export function enableTraceMode() {
  if (_nets.active) return Promise.resolve();
  const generation = _nets.generation;
  // an enable that a later disable overtook gives up; this one starts afresh
  if (_nets.enabling && _nets.enabling.generation === generation) return _nets.enabling.done;
  let listed;
  const run = { generation, done: null, listed: new Promise((resolve) => { listed = resolve; }) };
  run.done = (async () => {
    try {
      const cj = await fetchCircuitJson();
      if (generation !== _nets.generation || _nets.active) return;
      if (!cj) {
        toast('nets: circuit.json unavailable');
        return;
      }
      if (!currentScene() || !babylon()) return;
      // The list is known long before the copper of a big board is built:
      // answers that need only the list go out first.
      const built = _traceNetsFromCircuit(cj);
      _traceNets = built.nets;
      listed();
      await new Promise((resolve) => setTimeout(resolve, 0));
      const scene = currentScene();
      if (generation !== _nets.generation || _nets.active || !scene) {
        if (!_nets.active) _traceNets = [];
        return;
      }
      _traceStart(scene, cj, true, built);
    } finally {
      listed();
      if (_nets.enabling === run) _nets.enabling = null;
    }
  })();
  _nets.enabling = run;
  return run.done;
}

// The enable under way, if any: what the panel's answers wait for, all of
// it (copper: true) or its list of nets.
export function traceModeEnabling({ copper }) {
  if (!_nets.enabling) return null;
  return copper ? _nets.enabling.done : _nets.enabling.listed;
}

// After a build (a new model, or a new circuit.json alone): the open mode
// rebuilds its nets and copper from the new file on the board as it is now,
// keeping the selected net when the new build still has it.
export async function refreshTraceMode() {
  if (_nets.enabling) await _nets.enabling.done.catch(() => {});
  if (!_nets.active) return;
  const generation = _nets.generation;
  const cj = await fetchCircuitJson();
  const scene = currentScene();
  if (generation !== _nets.generation || !_nets.active || !cj || !scene || !babylon()) return;
  const was = _traceNets.find((n) => n.id === _nets.selected);
  _traceTeardown();
  // the same net: by its id, else by its name (a build may renumber the ids)
  const built = _traceNetsFromCircuit(cj);
  const same = was && (built.nets.find((n) => n.id === was.id) || built.nets.find((n) => n.name === was.name));
  _nets.selected = same ? same.id : null;
  _traceStart(scene, cj, false, built); // the camera stays where the user left it
  if (_nets.selected === null) _panel.selected(null);
}

// fly: whether a selection stored before the start takes the camera to its
// net; built: the nets of cj, when they are known already.
function _traceStart(scene, cj, fly = true, built = _traceNetsFromCircuit(cj)) {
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
  if (_nets.selected !== null) selectNet(_nets.selected, fly);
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
  selectNet(null);
  _traceTeardown();
  _panel.off();
  toast('nets: off (back to baked surface)');
}

// Everything the mode built or changed, disposed or put back; the selection
// is left to the caller.
function _traceTeardown() {
  _nets.active = false;
  if (_nets.flight) _nets.flight.stop();
  for (const meshes of _traceMeshes.values()) for (const m of meshes) _netDispose(m);
  _traceMeshes.clear();
  for (const m of _nets.orphans) _netDispose(m);
  _nets.orphans = [];
  _nets.orphanCount = 0;
  const looks = _nets.looks ? Object.values(_nets.looks).flatMap((l) => [l.selected, l.dim]) : [];
  for (const mat of [_nets.orphanMat, _nets.orphanDim, ...(_nets.mats ? Object.values(_nets.mats) : []), ...looks]) {
    if (mat) _netDispose(mat);
  }
  _nets.orphanMat = null;
  _nets.orphanDim = null;
  _nets.mats = null;
  _nets.looks = null;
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
// The selected and dimmed looks, one material each per side, shared by every
// mesh that wears them (the resting materials never change): a material a
// mesh would cost a scan of the scene for each of its settings, and as many
// bindings in every frame.
function _netLooks(scene) {
  if (!_nets.looks) {
    _nets.looks = {};
    for (const side of ['top', 'bottom', 'via']) {
      _nets.looks[side] = {
        selected: netMaterial('netLook-' + side + '-selected', NET_COPPER[side].selected, NET_ALPHA.selected, scene),
        dim: netMaterial('netLook-' + side + '-dim', NET_COPPER[side].rest, NET_ALPHA.dim, scene),
      };
    }
  }
  return _nets.looks;
}

export function selectNet(netId, fly = true) {
  const id = netId === undefined ? null : netId;
  _nets.selected = id;
  if (_nets.active && _nets.mats) {
    const glow = glowLayer();
    // the highlight pulse switches an idle glow layer off
    if (glow && id !== null) glow.isEnabled = true;
    const looks = id === null ? null : _netLooks(currentScene());
    for (const [nid, meshes] of _traceMeshes) {
      const chosen = id !== null && nid === id;
      for (const m of meshes) {
        if (glow) {
          if (chosen) glow.removeExcludedMesh(m);
          else if (m._netGlowing) glow.addExcludedMesh(m);
        }
        m._netGlowing = chosen;
        const side = m._traceKind === 'via' ? 'via' : m._traceLayer === 'bottom' ? 'bottom' : 'top';
        const want = id === null ? _nets.mats[side] : chosen ? looks[side].selected : looks[side].dim;
        if (m.material !== want) m.material = want;
      }
    }
    if (id !== null && !_nets.orphanDim) {
      _nets.orphanDim = netMaterial('plateCopperDim', NET_COPPER.via.rest, NET_ALPHA.dim, currentScene());
    }
    for (const m of _nets.orphans) m.material = id === null ? _nets.orphanMat : _nets.orphanDim;
    const meshes = id === null ? null : _traceMeshes.get(id);
    if (fly && meshes && meshes.length) _traceFlyTo(meshes);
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
