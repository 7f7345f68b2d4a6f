// The viewer component: its markup inside the host element, start-up of the
// engine and scene, model loading and framing, and the object the page
// drives the 3D view through.
import { Color3, MeshBuilder, PBRMetallicRoughnessMaterial, SceneLoader, Vector3 } from './babylon.js';
import { VelkStatics } from './statics.js';
import { VelkLoadingScreen } from './loadingScreen.js';
import { SceneBuilder } from './sceneBuilder.js';
import { requestFrame, startRenderOnDemand } from './renderOnDemand.js';

const MODEL_EXTENSIONS = ['.glb', '.gltf', '.obj', '.stl', '.ply', '.splat'];
const HOME_BETA = Math.acos(1 / Math.sqrt(3));

const STYLE_ID = 'velk-viewer-style';
const STYLE = `
.viewer-container { position: relative; width: 100%; height: 100%; overflow: hidden; }
.viewer-container > canvas { display: block; width: 100%; height: 100%; outline: none; touch-action: none; }
.vcube-tooltip { position: absolute; z-index: 20; pointer-events: none; white-space: nowrap;
  font: 12px system-ui, -apple-system, "Segoe UI", sans-serif; color: #e0e0e0;
  background: rgba(30, 34, 38, 0.92); padding: 5px 10px; border-radius: 4px; }
.vcube-dropdown { position: absolute; z-index: 30; min-width: 140px; padding: 4px 0;
  background: rgba(40, 44, 48, 0.96); border-radius: 4px; box-shadow: 0 4px 14px rgba(0, 0, 0, 0.45);
  font: 12px system-ui, -apple-system, "Segoe UI", sans-serif; color: #e0e0e0; }
.vcube-dropdown-item { display: flex; align-items: center; padding: 6px 12px 6px 8px; cursor: pointer; }
.vcube-dropdown-item:hover { background: rgba(255, 255, 255, 0.08); }
.vcube-dropdown-item.active { color: #00b8b0; }
.vcube-dropdown-check { display: inline-block; width: 14px; }
`;

function installStyle() {
  if (document.getElementById(STYLE_ID)) return;
  const el = document.createElement('style');
  el.id = STYLE_ID;
  el.textContent = STYLE;
  (document.head || document.documentElement).appendChild(el);
}

// Extension the loader should use, or undefined to let it decide by name.
export function loaderExtension(url) {
  const bare = String(url).split('#')[0].split('?')[0].toLowerCase();
  return MODEL_EXTENSIONS.some((ext) => bare.endsWith(ext)) ? undefined : '.glb';
}

export function splitModelUrl(url) {
  const text = String(url);
  const cut = text.lastIndexOf('/');
  return cut < 0 ? { base: '', file: text } : { base: text.slice(0, cut + 1), file: text.slice(cut + 1) };
}

function hasVertices(node) {
  return typeof node.getTotalVertices === 'function' && node.getTotalVertices() > 0;
}

// Visible meshes with vertices under each root (the root included).
function framingMeshes(roots) {
  const out = [];
  for (const root of roots) {
    const list = typeof root.getChildMeshes === 'function' ? root.getChildMeshes(false) : [];
    if (hasVertices(root)) list.unshift(root);
    for (const m of list) if (m.isVisible && m.isEnabled() && hasVertices(m)) out.push(m);
  }
  return out;
}

function worldBox(meshes) {
  const min = new Vector3(Infinity, Infinity, Infinity);
  const max = new Vector3(-Infinity, -Infinity, -Infinity);
  for (const m of meshes) {
    m.computeWorldMatrix(true);
    const bb = m.getBoundingInfo().boundingBox;
    min.minimizeInPlace(bb.minimumWorld);
    max.maximizeInPlace(bb.maximumWorld);
  }
  const finite = [min.x, min.y, min.z, max.x, max.y, max.z].every(Number.isFinite);
  return finite ? { min, max } : null;
}

export function init(element, options) {
  const opts = options || {};
  const zUp = opts.zUp !== false;
  const showViewCube = opts.showViewCube !== false;
  let showGround = opts.showGround === true;
  const initialViewMode = opts.initialViewMode || 'perspective';

  installStyle();
  const container = document.createElement('div');
  container.className = 'viewer-container';
  const canvas = document.createElement('canvas');
  if (!canvas.hasAttribute('tabindex')) canvas.tabIndex = 0;
  container.appendChild(canvas);
  element.appendChild(container);

  const state = {
    loaded: [],
    contentRoots: [],
    ground: null,
    orthographic: false,
    tooltip: null,
    dropdown: null,
    dropdownOpenedAt: 0,
    resizeObserver: null,
    destroyed: false,
  };

  // ---- overlays of the view cube --------------------------------------------
  function placeAt(el, clientX, clientY) {
    const r = container.getBoundingClientRect();
    el.style.left = `${clientX - r.left - 12 - el.offsetWidth}px`;
    el.style.top = `${clientY - r.top + 12}px`;
  }

  const overlay = {
    showTooltip(text, clientX, clientY) {
      if (state.dropdown) return;
      if (!state.tooltip) {
        state.tooltip = document.createElement('div');
        state.tooltip.className = 'vcube-tooltip';
        container.appendChild(state.tooltip);
      }
      state.tooltip.textContent = text;
      placeAt(state.tooltip, clientX, clientY);
    },
    hideTooltip() {
      if (state.tooltip) state.tooltip.remove();
      state.tooltip = null;
    },
  };

  function closeDropdown() {
    if (state.dropdown) state.dropdown.remove();
    state.dropdown = null;
  }

  function openDropdown(clientX, clientY) {
    overlay.hideTooltip();
    const dd = document.createElement('div');
    dd.className = 'vcube-dropdown';
    for (const [label, ortho] of [['Perspective', false], ['Orthographic', true]]) {
      const item = document.createElement('div');
      item.className = 'vcube-dropdown-item' + (state.orthographic === ortho ? ' active' : '');
      const check = document.createElement('span');
      check.className = 'vcube-dropdown-check';
      check.textContent = state.orthographic === ortho ? '✓' : '';
      const text = document.createElement('span');
      text.textContent = label;
      item.append(check, text);
      item.addEventListener('click', (e) => {
        e.stopPropagation();
        api.setProjectionMode(ortho);
        closeDropdown();
      });
      dd.appendChild(item);
    }
    container.appendChild(dd);
    placeAt(dd, clientX, clientY);
    state.dropdown = dd;
    state.dropdownOpenedAt = performance.now();
  }

  const onWindowKey = (e) => {
    if (e.key === 'Escape' && state.dropdown) closeDropdown();
  };
  const onWindowClick = (e) => {
    if (!state.dropdown || state.dropdown.contains(e.target)) return;
    if (performance.now() - state.dropdownOpenedAt > 300) closeDropdown();
  };
  window.addEventListener('keydown', onWindowKey);
  window.addEventListener('click', onWindowClick);

  // ---- engine, scene, camera (synchronous) ----------------------------------
  VelkStatics.init(canvas, zUp);
  const engine = VelkStatics.engine;
  if (container.clientWidth && container.clientHeight) engine.setSize(container.clientWidth, container.clientHeight);
  const loading = new VelkLoadingScreen(canvas, 'Loading...', '#bfbfbf');
  engine.loadingScreen = loading;
  loading.displayLoadingUI();

  const scene = () => VelkStatics.scene;
  const camera = () => VelkStatics.camera;

  function refreshGround(box) {
    const sc = scene();
    if (state.ground) {
      state.ground.dispose(false, true);
      state.ground = null;
    }
    if (!showGround || !box || !sc) return;
    const L = Vector3.Distance(box.min, box.max);
    const c = box.min.add(box.max).scale(0.5);
    const ground = MeshBuilder.CreateGround('shadowGround', { width: 4 * L, height: 4 * L }, sc);
    ground.receiveShadows = true;
    const mat = new PBRMetallicRoughnessMaterial('groundMat', sc);
    mat.baseColor = new Color3(0.15, 0.15, 0.15);
    mat.metallic = 0;
    mat.roughness = 0.8;
    mat.backFaceCulling = false;
    ground.material = mat;
    if (zUp) {
      ground.rotation.x = Math.PI / 2;
      ground.position.set(c.x, c.y, box.min.z);
    } else {
      ground.position.set(c.x, box.min.y, c.z);
    }
    state.ground = ground;
  }

  function frameModel(scale = 1) {
    const sc = scene();
    const cam = camera();
    if (!sc || !cam) return;
    const roots = [...state.loaded, ...state.contentRoots];
    if (!roots.length) return;
    const meshes = framingMeshes(roots);
    if (!meshes.length) return;
    const box = worldBox(meshes);
    if (!box) return;
    const L = Vector3.Distance(box.min, box.max);
    if (!(L > 0)) return;
    cam.lowerRadiusLimit = 0;
    cam.upperRadiusLimit = Infinity;
    cam.zoomOn(meshes, true);
    cam.radius *= scale;
    const R = cam.radius;
    const h = L / 2;
    const C = box.min.add(box.max).scale(0.5);
    cam.maxZ = Math.max(20 * R, 7500);
    cam.panningSensibility = 5000 / h;
    const ext = box.max.subtract(box.min).scale(0.2);
    cam.setTargetBounds(box.min.x - ext.x, box.max.x + ext.x, box.min.y - ext.y, box.max.y + ext.y, box.min.z - ext.z, box.max.z + ext.z);
    cam.upperRadiusLimit = R / 0.3;
    cam.lowerRadiusLimit = h * 0.01;
    const spot = VelkStatics.spotLight;
    if (spot) {
      const d = 3 * L;
      const o = 1.2 * L;
      spot.position = zUp ? new Vector3(C.x + o, C.y + o, C.z + d) : new Vector3(C.x + o, C.y + d, C.z - 0.5 * o);
      spot.direction = C.subtract(spot.position).normalize();
      spot.intensity = 2000000 * Math.pow(d / 625, 2);
      spot.shadowMinZ = 0.15 * d;
      spot.shadowMaxZ = 3.2 * d;
    }
    refreshGround(box);
    VelkStatics.refreshShadows();
  }

  function addShadows(meshes) {
    const gen = VelkStatics.shadowGenerator;
    for (const m of meshes) {
      m.receiveShadows = true;
      if (gen && hasVertices(m)) gen.addShadowCaster(m, false);
    }
  }

  async function loadModel(url) {
    const sc = scene();
    if (!sc) throw new Error('viewer has no scene');
    const { base, file } = splitModelUrl(url);
    const result = await SceneLoader.ImportMeshAsync('', base, file, sc, undefined, loaderExtension(url));
    const meshes = result.meshes || [];
    if (meshes[0]) state.loaded.push(meshes[0]);
    addShadows(meshes);
    VelkStatics.refreshShadows();
    frameModel(1);
    return result;
  }

  function setProjectionMode(orthographic) {
    const cam = camera();
    if (!cam) return;
    const want = !!orthographic;
    if (cam.isOrthographic() !== want) cam.toggleCameraMode();
    state.orthographic = cam.isOrthographic();
    if (state.dropdown) {
      state.dropdown.querySelectorAll('.vcube-dropdown-item').forEach((item, i) => {
        const active = (i === 1) === state.orthographic;
        item.classList.toggle('active', active);
        item.firstChild.textContent = active ? '✓' : '';
      });
    }
  }

  function goHome() {
    const cam = camera();
    if (!cam) return;
    cam.rotateToCubeAngle(Math.PI / 4, HOME_BETA, 0);
    frameModel();
  }

  function debugLayer() {
    const sc = scene();
    return sc ? sc.debugLayer : null;
  }

  // Double-click: fly to the model or content node under the pointer.
  const onDoubleClick = (e) => {
    const sc = scene();
    const cam = camera();
    if (!sc || !cam) return;
    const rect = canvas.getBoundingClientRect();
    const hit = sc.pick(e.clientX - rect.left, e.clientY - rect.top);
    if (!hit || !hit.hit || !hit.pickedMesh) return;
    let node = hit.pickedMesh;
    let framed = null;
    while (node) {
      if (state.loaded.includes(node)) {
        framed = node.getChildren ? node.getChildren((c) => c.name === '__root__', true)[0] || node : node;
        break;
      }
      if (state.contentRoots.includes(node)) {
        framed = hit.pickedMesh;
        break;
      }
      node = node.parent;
    }
    if (!framed) return;
    const box = worldBox(framingMeshes([framed]));
    if (!box) return;
    const L = Vector3.Distance(box.min, box.max);
    if (!(L > 0)) return;
    const C = box.min.add(box.max).scale(0.5);
    const f = cam.fov || 0.8;
    const aspect = VelkStatics.engine.getAspectRatio(cam);
    const m = Math.min(f, 2 * Math.atan(Math.tan(f / 2) * aspect));
    const radius = (L / 2) / Math.tan(m / 2) / 0.8;
    cam.moveCamTo(0, 0, 0, C.x, C.y, C.z, radius, cam.alpha, cam.beta, 60, 50);
  };

  const api = {
    loadModel,
    clearScene() {
      for (const root of state.loaded) root.dispose(false, true);
      state.loaded = [];
      VelkStatics.refreshShadows();
      if (camera()) camera().disableBounds();
    },
    frameModel,
    getScene: () => VelkStatics.scene,
    getEngine: () => VelkStatics.engine,
    getShadowGenerator: () => VelkStatics.shadowGenerator,
    getCamera: () => VelkStatics.camera,
    // for changes no hook hears: in-place edits of vectors and colours
    requestFrame,
    addContentRoot(node, { castShadows = true, receiveShadows = true } = {}) {
      if (!node || state.contentRoots.includes(node)) return;
      state.contentRoots.push(node);
      const gen = VelkStatics.shadowGenerator;
      const meshes = typeof node.getChildMeshes === 'function' ? node.getChildMeshes(false) : [];
      if (hasVertices(node)) meshes.unshift(node);
      for (const m of meshes) {
        if (!hasVertices(m)) continue;
        if (receiveShadows) m.receiveShadows = true;
        if (castShadows && gen) gen.addShadowCaster(m, false);
      }
      VelkStatics.refreshShadows();
    },
    removeContentRoot(node) {
      state.contentRoots = state.contentRoots.filter((n) => n !== node);
      VelkStatics.refreshShadows();
    },
    setGroundVisible(on) {
      showGround = !!on;
      if (state.loaded.length || state.contentRoots.length) frameModel();
      else if (!showGround) refreshGround(null);
    },
    goHome,
    setProjectionMode,
    getProjectionMode: () => (camera() && camera().isOrthographic() ? 'orthographic' : 'perspective'),
    showDebugLayer() {
      const d = debugLayer();
      if (d) Promise.resolve(d.show()).catch((e) => console.warn('[velk] inspector unavailable:', e));
    },
    hideDebugLayer() {
      const d = debugLayer();
      if (d) d.hide();
    },
    toggleDebugLayer() {
      const d = debugLayer();
      if (!d) return;
      if (d.isVisible()) d.hide();
      else Promise.resolve(d.show()).catch((e) => console.warn('[velk] inspector unavailable:', e));
    },
    destroy() {
      if (state.destroyed) return;
      state.destroyed = true;
      canvas.removeEventListener('dblclick', onDoubleClick);
      if (state.resizeObserver) state.resizeObserver.disconnect();
      window.removeEventListener('keydown', onWindowKey);
      window.removeEventListener('click', onWindowClick);
      loading.hideLoadingUI();
      VelkStatics.dispose();
      container.remove();
    },
  };

  // ---- asynchronous start-up ------------------------------------------------------
  const cubeCallbacks = {
    onHome: goHome,
    onFit: () => frameModel(),
    onViewMode: (x, y) => {
      if (state.dropdown) closeDropdown();
      else openDropdown(x, y);
    },
  };

  (async () => {
    await SceneBuilder({ zUp, showViewCube, environmentUrl: opts.environmentUrl, viewCubeCallbacks: cubeCallbacks, overlay });
    const sc = scene();
    if (!sc || state.destroyed) return;
    await Promise.race([sc.whenReadyAsync(), new Promise((r) => setTimeout(r, 4000))]);
    if (state.destroyed) return;
    startRenderOnDemand(engine, sc);
    const cam = camera();
    if (cam && initialViewMode === 'orthographic' && !cam.isOrthographic()) cam.toggleCameraMode();
    state.orthographic = !!(cam && cam.isOrthographic());
    if (opts.modelUrl) {
      try {
        await loadModel(opts.modelUrl);
      } catch (e) {
        console.error('[velk] model load failed:', e);
      }
    }
    loading.hideLoadingUI();
    canvas.addEventListener('dblclick', onDoubleClick);
  })().catch(() => {
    // SceneBuilder already logged; start-up stops with the overlay shown.
  });

  if (typeof ResizeObserver === 'function') {
    state.resizeObserver = new ResizeObserver(() => {
      const parent = canvas.parentElement;
      if (!parent || !VelkStatics.engine) return;
      // setSize (not a bare canvas resize) so the engine updates its own state
      VelkStatics.engine.setSize(parent.clientWidth, parent.clientHeight);
      VelkStatics.engine.resize();
      const s = VelkStatics.scene;
      if (s && s.activeCamera) s.render();
    });
    state.resizeObserver.observe(container);
  }

  return api;
}

export function rotateYUpToZUp(node) {
  if (!node) return;
  if (node.rotationQuaternion) {
    node.rotation = node.rotationQuaternion.toEulerAngles();
    node.rotationQuaternion = null;
  }
  node.rotation.x = -Math.PI / 2;
}

