// The view cube: a small second scene drawn over the top-right corner of the
// canvas. Its faces, edges and corners turn the main camera to look from
// their direction; three buttons beside it fly home, fit all, and pick the
// projection. Everything but the buttons is one solid particle system, so the
// cube costs one draw call.
import {
  ArcRotateCamera, Color3, Color4, Constants, DynamicTexture, HemisphericLight, Matrix, MeshBuilder,
  Quaternion, Ray, Scene, ShaderMaterial, SolidParticleSystem, StandardMaterial, Vector3, Vector4, Viewport,
} from './babylon.js';
import { keepRenderingWhile } from './renderOnDemand.js';

const HALF = 2;
const BEVEL = 0.75;
const FACE_SIDE = 2.5;
const FACING_COLOR = new Color4(0.4, 0.4, 0.4, 1);
const HOVER_COLOR = new Color4(0.8, 0.8, 1, 0.3);
const BASE_RADIUS = 14;
const MAX_RADIUS = 35;
const CUBE_EXTENT = 4.5; // letters and arrow heads reach this far out
const BUTTON_SIZE = 1.5;
const BUTTON_SPACING = 1.8;
const BUTTON_MARGIN = 0.25;
const TURN_SECONDS = 0.5;

// Six faces in particle order 3..8 with their label cell and text axes
// (u reads left to right, v upwards, seen from outside).
const FACES = [
  { name: 'FRONT', n: [0, -1, 0], u: [1, 0, 0], v: [0, 0, 1], cell: [0, 0] },
  { name: 'BACK', n: [0, 1, 0], u: [-1, 0, 0], v: [0, 0, 1], cell: [1, 0] },
  { name: 'RIGHT', n: [1, 0, 0], u: [0, 1, 0], v: [0, 0, 1], cell: [2, 0] },
  { name: 'LEFT', n: [-1, 0, 0], u: [0, -1, 0], v: [0, 0, 1], cell: [0, 1] },
  { name: 'BOT', n: [0, 0, -1], u: [1, 0, 0], v: [0, -1, 0], cell: [1, 1] },
  { name: 'TOP', n: [0, 0, 1], u: [1, 0, 0], v: [0, 1, 0], cell: [2, 1] },
];
const LETTERS = [
  { pos: [3.5, -2, -2], cell: [0, 2] },
  { pos: [-2, 3.5, -2], cell: [1, 2] },
  { pos: [-2, -2, 3.5], cell: [2, 2] },
];
const AXIS_COLORS = [new Color4(0.9, 0.1, 0.1, 1), new Color4(0.1, 0.7, 0.1, 1), new Color4(0.15, 0.3, 0.95, 1)];

const v3 = (a) => new Vector3(a[0], a[1], a[2]);

// A cell of the 3 x 3 label atlas; `inset` keeps the white label row from
// bleeding into the transparent letter cells when the texture is filtered.
function cellUvs([col, row], inset = 0) {
  const e = inset / 1536;
  return new Vector4(col / 3 + e, 1 - (row + 1) / 3 + e, (col + 1) / 3 - e, 1 - row / 3 - e);
}

// Orientation that maps a plane's local X to u and local Y to v.
function planeRotation(u, v) {
  return Quaternion.RotationQuaternionFromAxis(u, v, Vector3.Cross(u, v));
}

// Rotation of a Y-aligned cylinder onto an axis (0 = X, 1 = Y, 2 = Z).
function axisRotation(axis) {
  if (axis === 0) return new Vector3(0, 0, -Math.PI / 2);
  if (axis === 2) return new Vector3(Math.PI / 2, 0, 0);
  return Vector3.Zero();
}

function buildLabelTexture(scene) {
  const tex = new DynamicTexture('CombinedTexture', { width: 1536, height: 1536 }, scene, true);
  tex.hasAlpha = true;
  const ctx = tex.getContext();
  ctx.clearRect(0, 0, 1536, 1536);
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, 1536, 1024);
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.fillStyle = '#000000';
  ctx.font = '150px Arial';
  for (const f of FACES) ctx.fillText(f.name, f.cell[0] * 512 + 256, f.cell[1] * 512 + 256);
  ctx.font = 'bold 120px Arial';
  ['X', 'Y', 'Z'].forEach((ch, i) => {
    ctx.fillStyle = ['#ff0000', '#00aa00', '#0000ff'][i];
    ctx.fillText(ch, i * 512 + 256, 1024 + 256);
  });
  tex.update();
  return tex;
}

const VERTEX = `precision highp float;
attribute vec3 position;
attribute vec2 uv;
attribute vec4 color;
attribute float particleID;
uniform mat4 worldViewProjection;
varying vec2 vUV;
varying vec4 vColor;
varying float vID;
void main(void) {
  gl_Position = worldViewProjection * vec4(position, 1.0);
  vUV = uv;
  vColor = color;
  vID = particleID;
}`;

const FRAGMENT = `precision highp float;
varying vec2 vUV;
varying vec4 vColor;
varying float vID;
uniform sampler2D textureSampler;
void main(void) {
  if (vID < 1.0) {
    gl_FragColor = vColor;
    return;
  }
  vec4 t = texture2D(textureSampler, vUV);
  if (t.a < 0.1) discard;
  gl_FragColor = t * vColor;
}`;

// ---- button icons (SVG paths on a 128-unit box, drawn with Path2D) ----------

const GLYPHS = {
  home: { fill: 'M64 34 L34 60 L42 60 L42 92 L57 92 L57 74 L71 74 L71 92 L86 92 L86 60 L94 60 Z' },
  fit: {
    stroke: 'M36 50 L36 36 L50 36 M78 36 L92 36 L92 50 M92 78 L92 92 L78 92 M50 92 L36 92 L36 78',
    fill: 'M56 56 L72 56 L72 72 L56 72 Z',
  },
  perspective: { stroke: 'M40 52 L76 52 L76 88 L40 88 Z M40 52 L56 38 L84 38 L76 52 M84 38 L84 70 L76 88' },
  orthographic: { stroke: 'M38 50 L74 50 L74 86 L38 86 Z M38 50 L54 36 L90 36 L74 50 M90 36 L90 72 L74 86' },
};

function drawIcon(tex, glyph, hovered) {
  const ctx = tex.getContext();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, 1024, 1024);
  ctx.setTransform(8, 0, 0, 8, 0, 0);
  const disc = new Path2D();
  disc.arc(64, 64, 54, 0, Math.PI * 2);
  ctx.globalAlpha = hovered ? 0.95 : 0.85;
  ctx.fillStyle = hovered ? '#505860' : '#373d43';
  ctx.fill(disc);
  ctx.globalAlpha = hovered ? 0.6 : 0.25;
  ctx.strokeStyle = hovered ? '#00b8b0' : '#ffffff';
  ctx.lineWidth = 2.5;
  ctx.stroke(disc);
  const g = GLYPHS[glyph];
  ctx.globalAlpha = hovered ? 1 : 0.85;
  const ink = hovered ? '#00b8b0' : '#ffffff';
  if (g.fill) {
    ctx.fillStyle = ink;
    ctx.fill(new Path2D(g.fill));
  }
  if (g.stroke) {
    ctx.strokeStyle = ink;
    ctx.lineWidth = 5;
    ctx.lineJoin = 'round';
    ctx.lineCap = 'round';
    ctx.stroke(new Path2D(g.stroke));
  }
  ctx.globalAlpha = 1;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  tex.update();
}

export function createViewCube(engine, mainScene, mainCamera, callbacks, overlay) {
  const scene = new Scene(engine);
  scene.useRightHandedSystem = true;
  scene.autoClear = false;
  scene.detachControl(); // picking is done here by hand, only inside the cube's viewport

  const camera = new ArcRotateCamera('camera2', 0, Math.PI / 2, 30, Vector3.Zero(), scene);
  camera.upVector = new Vector3(0, 0, 1);
  camera.lowerAlphaLimit = null;
  camera.upperAlphaLimit = null;
  camera.lowerBetaLimit = null;
  camera.upperBetaLimit = null;
  camera.lowerRadiusLimit = null;
  camera.upperRadiusLimit = null;
  camera.allowUpsideDown = true;
  camera.radius = BASE_RADIUS;
  scene.activeCamera = camera;

  const light = new HemisphericLight('light', new Vector3(0, 1, 0), scene);
  light.intensity = 1;
  light.groundColor = new Color3(1, 1, 1);
  light.specular = new Color3(0, 0, 0);

  // ---- geometry: 44 particles in a fixed order --------------------------
  const sps = new SolidParticleSystem('viewCubeSPS', scene, { isPickable: true });
  const plane = MeshBuilder.CreatePlane('vcPlane', { size: 1 }, scene);
  const box = MeshBuilder.CreateBox('vcBox', { size: 1 }, scene);
  const cylinder = MeshBuilder.CreateCylinder('vcCylinder', { height: 1, diameter: 1, tessellation: 12 }, scene);
  const cone = MeshBuilder.CreateCylinder('vcCone', { height: 1, diameterTop: 0, diameterBottom: 1, tessellation: 16 }, scene);
  sps.addShape(plane, 3); // 0-2 letters
  sps.addShape(plane, 6); // 3-8 faces
  sps.addShape(box, 8); // 9-16 corners
  sps.addShape(box, 12); // 17-28 edges
  sps.addShape(cylinder, 9); // 29-37 outlines
  sps.addShape(cylinder, 3); // 38-40 axis bars
  sps.addShape(cone, 3); // 41-43 arrow heads
  const mesh = sps.buildMesh();
  for (const m of [plane, box, cylinder, cone]) m.dispose();

  const own = [];
  const P = sps.particles;
  LETTERS.forEach((l, i) => {
    const p = P[i];
    p.position.copyFrom(v3(l.pos));
    p.scaling.setAll(2);
    p.uvs = cellUvs(l.cell, 8);
    own[i] = new Color4(1, 1, 1, 1);
  });
  FACES.forEach((f, i) => {
    const p = P[3 + i];
    p.position.copyFrom(v3(f.n).scale(HALF));
    p.scaling.setAll(FACE_SIDE);
    p.rotationQuaternion = planeRotation(v3(f.u), v3(f.v));
    p.uvs = cellUvs(f.cell);
    own[3 + i] = new Color4(1, 1, 1, 1);
  });
  const inner = HALF - BEVEL / 2;
  let idx = 9;
  for (const sx of [-1, 1]) for (const sy of [-1, 1]) for (const sz of [-1, 1]) {
    const p = P[idx];
    p.position.set(sx * inner, sy * inner, sz * inner);
    p.scaling.setAll(BEVEL);
    own[idx++] = new Color4(0.7, 0.7, 0.7, 1);
  }
  // Edges: along X, then Y, then Z, four each.
  for (let axis = 0; axis < 3; axis++) {
    for (const s1 of [-1, 1]) for (const s2 of [-1, 1]) {
      const p = P[idx];
      const pos = [0, 0, 0];
      const scale = [BEVEL, BEVEL, BEVEL];
      const others = [0, 1, 2].filter((a) => a !== axis);
      pos[others[0]] = s1 * inner;
      pos[others[1]] = s2 * inner;
      scale[axis] = FACE_SIDE;
      p.position.copyFrom(v3(pos));
      p.scaling.copyFrom(v3(scale));
      own[idx++] = new Color4(0.8, 0.8, 0.8, 1);
    }
  }
  // Outlines on the nine cube edges that the axis bars do not cover.
  for (let axis = 0; axis < 3; axis++) {
    for (const s1 of [-1, 1]) for (const s2 of [-1, 1]) {
      if (s1 === -1 && s2 === -1) continue;
      const p = P[idx];
      const others = [0, 1, 2].filter((a) => a !== axis);
      const pos = [0, 0, 0];
      pos[others[0]] = s1 * HALF;
      pos[others[1]] = s2 * HALF;
      p.position.copyFrom(v3(pos));
      p.scaling.set(0.015, 2 * HALF, 0.015);
      p.rotation.copyFrom(axisRotation(axis));
      own[idx++] = new Color4(0, 0, 0, 1);
    }
  }
  for (let axis = 0; axis < 3; axis++) {
    const p = P[38 + axis];
    const pos = [-HALF, -HALF, -HALF];
    pos[axis] = -HALF + 2.5;
    p.position.copyFrom(v3(pos));
    p.scaling.set(0.3, 5, 0.3);
    p.rotation.copyFrom(axisRotation(axis));
    own[38 + axis] = AXIS_COLORS[axis];
    const c = P[41 + axis];
    const cpos = [-HALF, -HALF, -HALF];
    cpos[axis] = 3;
    c.position.copyFrom(v3(cpos));
    c.scaling.set(0.6, 1, 0.6);
    c.rotation.copyFrom(axisRotation(axis));
    own[41 + axis] = AXIS_COLORS[axis];
  }
  for (let i = 0; i < P.length; i++) P[i].color = own[i].clone();
  sps.setVisibilityBox(4);
  sps.isVisibilityBoxLocked = true;

  // The nine textured planes come first; their vertices carry id 2.
  const total = mesh.getTotalVertices();
  const textured = P[9] && typeof P[9]._pos === 'number' ? P[9]._pos / 3 : 36;
  const ids = new Float32Array(total);
  for (let i = 0; i < textured && i < total; i++) ids[i] = 2;
  mesh.setVerticesData('particleID', ids, false, 1);

  const labels = buildLabelTexture(scene);
  const mat = new ShaderMaterial('viewCubeMaterial', scene, { vertexSource: VERTEX, fragmentSource: FRAGMENT }, {
    attributes: ['position', 'uv', 'color', 'particleID'],
    uniforms: ['worldViewProjection'],
    samplers: ['textureSampler'],
    needAlphaBlending: true,
  });
  mat.setTexture('textureSampler', labels);
  mat.backFaceCulling = false;
  mat.alphaMode = Constants.ALPHA_COMBINE;
  mat.forceDepthWrite = true; // blended materials skip depth writes by default
  mesh.material = mat;
  mesh.isPickable = true;
  sps.setParticles();
  mesh.refreshBoundingInfo();

  // ---- buttons ------------------------------------------------------------
  const buttons = ['homeButton', 'fitButton', 'viewModeButton'].map((name, i) => {
    const m = MeshBuilder.CreatePlane(name, { size: BUTTON_SIZE }, scene);
    const tex = new DynamicTexture(`${name}Texture`, { width: 1024, height: 1024 }, scene, true);
    tex.hasAlpha = true;
    const bm = new StandardMaterial(`${name}Material`, scene);
    bm.diffuseTexture = tex;
    bm.useAlphaFromDiffuseTexture = true;
    bm.emissiveColor = new Color3(1, 1, 1);
    bm.disableLighting = true;
    bm.backFaceCulling = false;
    m.material = bm;
    m.visibility = 0;
    m.isPickable = false;
    m.rotationQuaternion = Quaternion.Identity();
    return { mesh: m, tex, index: i, drawn: '', tooltip: ['Home', 'Fit All', 'View Mode'][i] };
  });

  const state = {
    pointer: null, // {x, y, clientX, clientY} in canvas pixels
    inside: false,
    hovered: -1,
    hoveredButton: -1,
    facing: -1,
    forcedFacing: -1,
    forcedUntil: 0,
    fade: 0,
    rect: { left: 0, top: 0, width: 0, height: 0 },
    axes: { right: new Vector3(1, 0, 0), up: new Vector3(0, 0, 1) },
  };

  function iconFor(b) {
    const glyph = b.index === 0 ? 'home' : b.index === 1 ? 'fit' : (mainCamera.isOrthographic && mainCamera.isOrthographic() ? 'orthographic' : 'perspective');
    return { glyph, key: `${glyph}:${state.hoveredButton === b.index}` };
  }

  function refreshIcons() {
    for (const b of buttons) {
      const { glyph, key } = iconFor(b);
      if (b.drawn !== key) {
        drawIcon(b.tex, glyph, state.hoveredButton === b.index);
        b.drawn = key;
      }
    }
  }

  function colorFor(i) {
    if (i === state.hovered) return HOVER_COLOR;
    if (i === state.facing) return FACING_COLOR;
    return own[i];
  }

  function applyColors() {
    for (let i = 3; i <= 28; i++) P[i].color.copyFrom(colorFor(i));
    sps.setParticles(3, 28, true);
  }

  function nearestElement() {
    const eye = camera.position;
    let best = -1;
    let bestD = Infinity;
    for (let i = 3; i <= 28; i++) {
      const d = Vector3.DistanceSquared(P[i].position, eye);
      if (d < bestD) {
        bestD = d;
        best = i;
      }
    }
    return best;
  }

  function updateFacing() {
    const now = performance.now();
    const next = state.forcedFacing >= 0 && now < state.forcedUntil ? state.forcedFacing : nearestElement();
    if (now >= state.forcedUntil) state.forcedFacing = -1;
    if (next !== state.facing) {
      state.facing = next;
      applyColors();
    }
  }

  camera.onViewMatrixChangedObservable.add(() => updateFacing());

  function layout() {
    const W = engine.getRenderWidth();
    const H = engine.getRenderHeight();
    if (!W || !H) return;
    const w = Math.min(Math.max(0.15 * W, 120) / W, 0.3);
    const h = Math.min(Math.max(0.15 * H, 120) / H, 0.3);
    const x = Math.max(0, Math.min(1 - w, 0.925 - w / 2));
    const y = Math.max(0, Math.min(1 - h, 0.925 - h / 2));
    camera.viewport = new Viewport(x, y, w, h);
    state.rect = { left: x * W, top: (1 - y - h) * H, width: w * W, height: h * H };

    // Radius: room for the cube plus a button column that keeps its size.
    const k = Math.tan(camera.fov / 2) * ((w * W) / (h * H));
    const column = (BUTTON_SIZE + 2 * BUTTON_MARGIN) / BASE_RADIUS;
    let r = BASE_RADIUS;
    if (k > column) r = Math.max(r, CUBE_EXTENT / (k - column));
    else r = MAX_RADIUS;
    r = Math.min(r, MAX_RADIUS);
    camera.radius = r;
    camera.alpha = mainCamera.alpha;
    camera.beta = mainCamera.beta;

    const inv = Matrix.Invert(camera.getViewMatrix(true));
    const m = inv.m;
    const right = new Vector3(m[0], m[1], m[2]).normalize();
    const up = new Vector3(m[4], m[5], m[6]).normalize();
    state.axes = { right, up };
    const s = r / BASE_RADIUS;
    const halfW = r * k;
    const bx = halfW - (BUTTON_SIZE / 2 + BUTTON_MARGIN) * s;
    const rot = planeRotation(right, up);
    buttons.forEach((b, i) => {
      const by = (1 - i) * BUTTON_SPACING * s;
      b.mesh.position.copyFrom(right.scale(bx).add(up.scale(by)));
      b.mesh.scaling.setAll(s);
      b.mesh.rotationQuaternion.copyFrom(rot);
    });
    for (let i = 0; i < 3; i++) P[i].rotationQuaternion = rot.clone();
    sps.setParticles(0, 2, true);
  }

  function fadeButtons() {
    const goal = state.inside ? 1 : 0;
    let f = state.fade + (goal - state.fade) * 0.12;
    if (f < 0.01) f = 0;
    if (f > 0.99) f = 1;
    state.fade = f;
    for (const b of buttons) {
      b.mesh.visibility = f;
      b.mesh.isPickable = f > 0.1;
      b.mesh.setEnabled(f > 0);
    }
  }

  scene.onBeforeRenderObservable.add(() => {
    layout();
    fadeButtons();
    refreshIcons();
    updateFacing();
  });
  // the buttons fade over frames, and a clicked element stays the facing one
  // until its turn is over
  const stopFrames = keepRenderingWhile(() => state.fade !== (state.inside ? 1 : 0) || state.forcedFacing >= 0);

  // ---- pointer ------------------------------------------------------------
  const canvas = engine.getRenderingCanvas();

  function pointerOf(e) {
    const r = canvas.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top, clientX: e.clientX, clientY: e.clientY };
  }

  function insideViewport(p) {
    const r = state.rect;
    return p.x >= r.left && p.x <= r.left + r.width && p.y >= r.top && p.y <= r.top + r.height;
  }

  // What is under the pointer: {button} or {element} or null.
  function pickAt(p) {
    const hitButton = scene.pick(p.x, p.y, (m) => buttons.some((b) => b.mesh === m && m.isPickable), false, camera);
    if (hitButton && hitButton.hit) return { button: buttons.findIndex((b) => b.mesh === hitButton.pickedMesh) };
    let hit = scene.pick(p.x, p.y, (m) => m === mesh, false, camera);
    for (let tries = 0; hit && hit.hit && tries < 12; tries++) {
      const picked = sps.pickedParticle(hit);
      if (picked && picked.idx >= 3 && picked.idx <= 28) return { element: picked.idx };
      const dir = hit.ray ? hit.ray.direction : null;
      if (!dir || !hit.pickedPoint) break;
      const ray = new Ray(hit.pickedPoint.add(dir.scale(0.001)), dir, 10);
      hit = scene.pickWithRay(ray, (m) => m === mesh);
    }
    return null;
  }

  function setHover(element, button, p) {
    if (element !== state.hovered) {
      state.hovered = element;
      applyColors();
    }
    if (button !== state.hoveredButton) {
      state.hoveredButton = button;
      refreshIcons();
    }
    if (!overlay) return;
    if (button >= 0 && p) overlay.showTooltip(buttons[button].tooltip, p.clientX, p.clientY);
    else overlay.hideTooltip();
  }

  const onMove = (e) => {
    const p = pointerOf(e);
    state.pointer = p;
    const inside = insideViewport(p);
    if (!inside) {
      if (state.inside) setHover(-1, -1, null);
      state.inside = false;
      return;
    }
    state.inside = true;
    const what = pickAt(p);
    setHover(what && what.element !== undefined ? what.element : -1, what && what.button !== undefined ? what.button : -1, p);
  };
  const onLeave = () => {
    state.inside = false;
    setHover(-1, -1, null);
  };

  let downAt = null;
  const onDown = (e) => {
    const p = pointerOf(e);
    downAt = e.button === 0 && insideViewport(p) ? p : null;
  };
  const onUp = (e) => {
    const p = pointerOf(e);
    const start = downAt;
    downAt = null;
    if (!start || e.button !== 0 || !insideViewport(p)) return;
    if (Math.abs(p.x - start.x) > 5 || Math.abs(p.y - start.y) > 5) return;
    const what = pickAt(p);
    if (!what) return;
    if (what.button !== undefined) {
      pressButton(what.button, p);
      return;
    }
    turnToElement(what.element);
  };

  function pressButton(i, p) {
    const cb = callbacks || {};
    if (i === 0) {
      if (cb.onHome) cb.onHome();
      else mainCamera.rotateToCubeTopFrontRight(TURN_SECONDS);
    } else if (i === 1) {
      if (cb.onFit) cb.onFit();
    } else if (cb.onViewMode) {
      cb.onViewMode(p.clientX, p.clientY);
    } else {
      mainCamera.toggleCameraMode();
    }
  }

  function turnToElement(i) {
    const pos = P[i].position;
    const isTopOrBottom = i === 7 || i === 8; // BOT, TOP
    const alpha = Math.atan2(pos.x, pos.y) + (isTopOrBottom ? Math.PI / 2 : -Math.PI / 2);
    const beta = Math.acos(pos.z / pos.length());
    mainCamera.rotateToCubeAngle(alpha, beta, TURN_SECONDS);
    state.forcedFacing = i;
    state.forcedUntil = performance.now() + TURN_SECONDS * 1000;
    state.facing = i;
    applyColors();
  }

  canvas.addEventListener('pointermove', onMove);
  canvas.addEventListener('pointerleave', onLeave);
  canvas.addEventListener('pointerdown', onDown);
  canvas.addEventListener('pointerup', onUp);

  const renderObserver = mainScene.onAfterRenderObservable.add(() => {
    if (!scene.isDisposed) scene.render();
  });

  refreshIcons();
  return {
    scene,
    camera,
    sps,
    turnToElement,
    dispose() {
      stopFrames();
      mainScene.onAfterRenderObservable.remove(renderObserver);
      canvas.removeEventListener('pointermove', onMove);
      canvas.removeEventListener('pointerleave', onLeave);
      canvas.removeEventListener('pointerdown', onDown);
      canvas.removeEventListener('pointerup', onUp);
      scene.dispose();
    },
  };
}
