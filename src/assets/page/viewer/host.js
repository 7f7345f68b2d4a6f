// ---- Viewer host ------------------------------------------------------------------------
// Loads the viewer library, creates the one viewer in the 3D panel, loads the
// board's GLB (and reloads it after a rebuild), turns it into the page's Z-up
// world and serves the toolbar's camera, ground, wireframe and axes state.

import { boardDiag, boardTopZ } from '../core/board-frame.js';
import { postPageChange } from '../core/bridge.js';
import { circuitChanged, forgetCircuitJson } from '../core/circuit.js';
import { getComponentMap } from '../core/component-map.js';
import { _mark, setGlbPill } from '../core/notes.js';
import { currentCamera, currentScene, currentViewer, requestFrame, setViewer } from '../core/scene.js';
import { toolbarDefaults } from '../core/toolbar-flags.js';
import { publishValue } from '../core/window-values.js';
import { CAMERA_PRESETS } from './camera-presets.js';

let lastGlbMtime = 0;
let _lastCircuitMtime = null; // circuit.json's modification time at the last check, null when unknown
const GROUND_ALPHA = 0.35;
const CAMERA_VIEWS = Object.fromEntries(CAMERA_PRESETS.map((p) => [p.name, p]));
const _toolbarState = { ...toolbarDefaults(), ortho: false };
let _axesMeshes = null;
let _bakedTexRes = null; // width in pixels of the largest baked board texture, after each model load; null when none
// Whether the PCB and Schematic tabs show the current build; every model load clears both.
const _drawingLoaded = { pcb: false, schematic: false };
const _NOT_SHADOW_CASTERS = ['shadowGround', '__root__', 'BackgroundHelper', 'BackgroundSkybox', 'arcRotateIndicatorSphere'];

function _loadScript(src) {
  return new Promise((resolve, reject) => {
    const s = document.createElement('script');
    s.src = src;
    s.onload = () => resolve();
    s.onerror = () => reject(new Error('failed to load ' + src));
    document.head.appendChild(s);
  });
}

function loadVelk3D() {
  return _loadScript('js/velk-3d-viewer.min.js').catch(() => {
    throw new Error('Failed to load velk-3d-viewer.min.js');
  });
}

function loadAlphabet() {
  if (window.TscircuitAlphabet) return Promise.resolve();
  // without it only vector silkscreen text is lost
  return _loadScript('js/tscircuit-alphabet.js').catch(() => {});
}

// ---- rotation-sphere gating ----------------------------------------------------
// The library shows its sphere whenever its camera turns; the page wants it
// only while the user orbits, never during programmatic moves.
let _userPointerDown = false;
let _userPointerUpAt = -Infinity;
export function _brixelIsUserOrbit() {
  return _userPointerDown || performance.now() - _userPointerUpAt < 400;
}

function _gateRotationSphere() {
  const canvas = document.querySelector('canvas');
  const cam = currentCamera();
  const scene = currentScene();
  if (!canvas || !cam || !scene || typeof cam.detectAndShowRotationSphere !== 'function') {
    throw new Error('viewer canvas or camera missing');
  }
  canvas.addEventListener('pointerdown', () => { _userPointerDown = true; }, true);
  const release = () => {
    if (_userPointerDown) _userPointerUpAt = performance.now();
    _userPointerDown = false;
  };
  canvas.addEventListener('pointerup', release, true);
  canvas.addEventListener('pointerleave', release, true);
  const original = cam.detectAndShowRotationSphere.bind(cam);
  let prevAlpha = cam.alpha;
  let prevBeta = cam.beta;
  let lastTurn = -Infinity;
  cam.detectAndShowRotationSphere = function () {
    const now = performance.now();
    if (Math.abs(cam.alpha - prevAlpha) > 0.0001 || Math.abs(cam.beta - prevBeta) > 0.0001) lastTurn = now;
    prevAlpha = cam.alpha;
    prevBeta = cam.beta;
    const sphere = scene.getMeshByName('arcRotateIndicatorSphere');
    if (!_brixelIsUserOrbit()) {
      if (sphere) sphere.setEnabled(false);
      return;
    }
    original();
    if (!sphere) return;
    const on = now - lastTurn < 300;
    sphere.setEnabled(on);
    if (!on) return;
    requestFrame(); // until the sphere times out and hides
    sphere.position.copyFrom(cam.target);
    sphere.computeWorldMatrix(true);
    const worldRadius = sphere.getBoundingInfo().boundingSphere.radiusWorld;
    const scale = Math.abs(sphere.scaling.x) || 1;
    const ownRadius = worldRadius < 0.000001 ? 0.865 : worldRadius / scale;
    const want = Math.max(0.014 * (cam.radius || 100), 1.2);
    sphere.scaling.setAll(want / ownRadius);
  };
}

export async function initViewer() {
  const loadingNote = document.getElementById('viewer-loading');
  try {
    await loadVelk3D();
    await loadAlphabet();
    const v = Velk3DViewer.init(document.getElementById('viewer-wrap'), {
      zUp: true,
      showViewCube: true,
      showGround: true,
      environmentUrl: 'js/environmentSpecular.env',
    });
    setViewer(v);
    try {
      _gateRotationSphere();
    } catch (err) {
      console.warn('[3d] could not gate rotation-sphere to user input:', err);
    }
    if (loadingNote) loadingNote.classList.add('hidden');
    loadCurrentGlb(true);
  } catch (err) {
    if (loadingNote) loadingNote.textContent = 'Viewer init failed: ' + (err && err.message ? err.message : String(err));
    console.error('[3d] viewer init failed', err);
  }
}

// ---- model loading -------------------------------------------------------------
// Awaited in order after each load, before the load counts as done: the
// component model registers its enumeration here.
const _afterModelLoad = [];
export function onModelLoaded(fn) {
  _afterModelLoad.push(fn);
}

export function drawingLoaded(kind) {
  return _drawingLoaded[kind];
}

export function setDrawingLoaded(kind, loaded) {
  _drawingLoaded[kind] = loaded;
}

export function bakedTextureResolution() {
  return _bakedTexRes;
}

publishValue('_pcbLoaded', () => _drawingLoaded.pcb, (v) => { _drawingLoaded.pcb = v; });
publishValue('_schematicLoaded', () => _drawingLoaded.schematic, (v) => { _drawingLoaded.schematic = v; });
publishValue('_bakedTexRes', () => _bakedTexRes, (v) => { _bakedTexRes = v; });

// One check at a time: a poll while a load runs has nothing to add, and a
// forced call then runs once more after it, so two loads never interleave
// (each would clear the other's half-loaded model and leave its copies).
let _checking = null;
let _forceAgain = false;
let _modelLoads = 0;

export function loadCurrentGlb(force) {
  if (_checking) {
    if (force) _forceAgain = true;
    return _checking;
  }
  _checking = (async () => {
    try {
      await _checkBuild(force);
      while (_forceAgain) {
        _forceAgain = false;
        await _checkBuild(true);
      }
    } finally {
      _checking = null;
      _forceAgain = false;
    }
  })();
  return _checking;
}

// glb/meta's circuit.json time, null when the reply has none (a static export).
function _circuitMtime(meta) {
  return meta && typeof meta.circuit_mtime === 'number' ? meta.circuit_mtime : null;
}

async function _checkBuild(force) {
  const r = await fetch('glb/meta');
  if (!r.ok) {
    setGlbPill('GLB: missing');
    return;
  }
  const meta = await r.json();
  const mtime = meta && typeof meta.mtime === 'number' ? meta.mtime : 0;
  if (!mtime) {
    setGlbPill('GLB: not built');
    return;
  }
  const circuitMtime = _circuitMtime(meta);
  if (!force && mtime === lastGlbMtime) {
    // A build without a new model (`rerun --fast`): the values, features,
    // nets and drawings are read again; the model stays.
    if (circuitMtime !== null && _lastCircuitMtime !== null && circuitMtime !== _lastCircuitMtime) {
      _lastCircuitMtime = circuitMtime;
      setDrawingLoaded('pcb', false);
      setDrawingLoaded('schematic', false);
      console.log('[3d] circuit.json changed, model unchanged: reading it again');
      await circuitChanged();
    }
    return;
  }
  lastGlbMtime = mtime;
  _lastCircuitMtime = circuitMtime;
  setGlbPill('GLB: ' + new Date(mtime).toLocaleTimeString());
  const viewer = currentViewer();
  if (!viewer) return;
  _forceAgain = false; // this load is the one every earlier forced call asked for
  // the file read at the page's start is the first model's; a later load's is new
  if (_modelLoads++ > 0) forgetCircuitJson();
  try {
    viewer.clearScene();
    await viewer.loadModel(GLB_URL_PREFIX + mtime); // the token goes as a header
    applyGlbZUpTransform(viewer, 'tscircuit');
    applyGroundTransparency();
    viewer.frameModel();
    setView('isometric');
    for (const ms of [50, 200, 600, 1500]) setTimeout(applyGroundTransparency, ms);
    const scene = currentScene();
    _keepGroundTransparent(scene);
    _sharpenBakedTextures(scene);
    const gen = viewer.getShadowGenerator();
    if (gen) {
      for (const m of scene.meshes) {
        if (m.getTotalVertices() > 0 && !_NOT_SHADOW_CASTERS.includes(m.name)) gen.addShadowCaster(m, true);
      }
    }
    setDrawingLoaded('pcb', false);
    setDrawingLoaded('schematic', false);
    for (const fn of _afterModelLoad) await fn();
    // the new model's materials are drawn as the toolbar's wireframe button says
    if (_toolbarState.wireframe) setWireframe(true);
    console.log('[3d] GLB loaded, components=' + getComponentMap().size);
  } catch (err) {
    console.error('[3d] GLB load failed', err);
    setGlbPill('GLB: load failed');
  }
}

// The library's home, frame and ground actions rebuild the ground at full
// opacity; a check before each frame puts the transparency back. The scene
// outlives every model load, so it gets one check, not one per load.
let _groundCheck = null; // { scene, observer }
function _keepGroundTransparent(scene) {
  if (!scene || (_groundCheck && _groundCheck.scene === scene)) return;
  if (_groundCheck) _groundCheck.scene.onBeforeRenderObservable.remove(_groundCheck.observer);
  const observer = scene.onBeforeRenderObservable.add(() => {
    const g = scene.getMeshByName('shadowGround');
    if (g && g.material && g.material.alpha !== GROUND_ALPHA) applyGroundTransparency();
  });
  _groundCheck = { scene, observer };
}

function _sharpenBakedTextures(scene) {
  const engine = scene.getEngine();
  const caps = engine.getCaps ? engine.getCaps() : {};
  const level = caps && caps.maxAnisotropy ? caps.maxAnisotropy : 16;
  let largest = null;
  for (const t of scene.textures) {
    const url = typeof t.url === 'string' ? t.url : '';
    if (!url.startsWith('data:glb') && !String(t.name || '').includes('Material')) continue;
    t.anisotropicFilteringLevel = level;
    const w = t.getSize ? t.getSize().width : 0;
    if (w && (largest === null || w > largest)) largest = w;
  }
  _bakedTexRes = largest;
  if (largest) {
    const btn = document.querySelector('.co-silk-btn[data-silksource="baked"]');
    if (btn) btn.textContent = 'Baked — ' + largest + '×' + largest;
  }
}

// The GLB is Y-up and right-handed; the page's world is Z-up. The scaling
// has determinant +1, so winding, normal maps and texture text survive.
function applyGlbZUpTransform(v, source) {
  const scene = v && v.getScene ? v.getScene() : null;
  if (!scene) return;
  for (const m of scene.meshes) {
    if (m.name !== '__root__') continue;
    m.rotationQuaternion = null;
    m.scaling.set(-1, 1, -1);
    m.rotation.set(Math.PI / 2, 0, 0);
    m.computeWorldMatrix(true);
  }
  for (const m of scene.meshes) m.computeWorldMatrix(true);
  requestFrame();
}

// ---- toolbar functions -----------------------------------------------------------
export function setView(preset) {
  if (preset === 'home') {
    const viewer = currentViewer();
    if (viewer) viewer.goHome();
    return;
  }
  const cam = currentCamera();
  if (!cam || !Object.prototype.hasOwnProperty.call(CAMERA_VIEWS, preset)) return;
  cam.alpha = CAMERA_VIEWS[preset].alpha;
  cam.beta = CAMERA_VIEWS[preset].beta;
}

function applyGroundTransparency() {
  const scene = currentScene();
  const g = scene ? scene.getMeshByName('shadowGround') : null;
  const mat = g && g.material;
  if (!mat) return;
  mat.alpha = GROUND_ALPHA;
  mat.transparencyMode = 2;
  if ('needDepthPrePass' in mat) mat.needDepthPrePass = true;
}

export function groundTransparencyPct() {
  const scene = currentScene();
  const g = scene ? scene.getMeshByName('shadowGround') : null;
  const alpha = g && g.material ? g.material.alpha : undefined;
  return typeof alpha === 'number' ? Math.round((1 - alpha) * 100) : null;
}

export function setGround(on) {
  on = !!on;
  _toolbarState.ground = on;
  const cam = currentCamera();
  const viewer = currentViewer();
  if (viewer) {
    const saved = cam ? { alpha: cam.alpha, beta: cam.beta, radius: cam.radius, target: cam.target.clone() } : null;
    viewer.setGroundVisible(on);
    if (cam && saved) {
      cam.target = saved.target;
      cam.alpha = saved.alpha;
      cam.beta = saved.beta;
      cam.radius = saved.radius;
    }
  }
  _mark('tb-ground', on);
  applyGroundTransparency();
}

export function setWireframe(on) {
  on = !!on;
  _toolbarState.wireframe = on;
  const scene = currentScene();
  if (scene) {
    for (const m of scene.meshes) {
      const mat = m.material;
      if (!mat) continue;
      const list = Array.isArray(mat.subMaterials) ? mat.subMaterials : [mat];
      for (const sub of list) if (sub) sub.wireframe = on;
    }
  }
  _mark('tb-wireframe', on);
}

function _buildAxes(scene) {
  const B = Velk3DViewer.BABYLON;
  const z0 = boardTopZ() + 0.01;
  const diag = boardDiag() || 50;
  const len = Math.max(10, 0.25 * diag);
  const radius = Math.max(0.3, 0.015 * len);
  const specs = [
    ['axisX', new B.Vector3(len, 0, z0), new B.Color3(1, 0.2, 0.2)],
    ['axisY', new B.Vector3(0, len, z0), new B.Color3(0.2, 0.9, 0.2)],
    ['axisZ', new B.Vector3(0, 0, z0 + len), new B.Color3(0.35, 0.55, 1)],
  ];
  return specs.map(([name, end, color]) => {
    const tube = B.MeshBuilder.CreateTube(name, { path: [new B.Vector3(0, 0, z0), end], radius, tessellation: 8 }, scene);
    const mat = new B.StandardMaterial(name + 'Mat', scene);
    mat.disableLighting = true;
    mat.emissiveColor = color;
    tube.material = mat;
    tube.renderingGroupId = 3;
    tube.isPickable = false;
    return tube;
  });
}

export function setAxes(on) {
  on = !!on;
  _toolbarState.axes = on;
  const scene = currentScene();
  if (scene) {
    if (!_axesMeshes) _axesMeshes = _buildAxes(scene);
    for (const m of _axesMeshes) m.setEnabled(on);
  }
  _mark('tb-axes', on);
}

export function setOrtho(on) {
  _toolbarState.ortho = !!on;
  const viewer = currentViewer();
  if (!viewer) return;
  viewer.setProjectionMode(!!on);
  viewer.frameModel();
}

// The setter of each toolbar flag (core/toolbar-flags.js); other toggle names change nothing.
export const toolbarFlagSetters = { ground: setGround, wireframe: setWireframe, axes: setAxes };

export function _applyToolbarFlag(name, value) {
  if (Object.prototype.hasOwnProperty.call(toolbarFlagSetters, name)) toolbarFlagSetters[name](value);
}

export async function postToggle(name) {
  try {
    const r = await postPageChange('api/toggle', { name });
    const reply = await r.json();
    if (reply) _applyToolbarFlag(reply.name, Boolean(reply.value));
  } catch (_) {
    // the server echoes the change through the mailbox anyway
  }
}
