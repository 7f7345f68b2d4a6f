// The viewer's orbit camera: Babylon's arc-rotate camera plus CAD-style
// panning, fly keys, a rotation-point sphere, pinch zoom, target bounds and
// animated moves that the page and the view cube use.
import {
  ArcRotateCamera, Animation, Camera, Color3, EasingFunction, KeyboardEventTypes, Matrix,
  MeshBuilder, QuadraticEase, StandardMaterial, Vector3,
} from './babylon.js';
import { wakeOnSet } from './changeSignals.js';
import { keepRenderingWhile, requestFrame } from './renderOnDemand.js';

const TAU = Math.PI * 2;
const CUBE_CORNER_BETA = Math.acos(1 / Math.sqrt(3));
const MOVE_KEYS = ['w', 's', 'a', 'd', 'q', 'e'];

// Folds an angle difference into (-pi, pi] so turns take the short way.
export function shortestAngle(diff) {
  let d = ((diff % TAU) + TAU) % TAU;
  if (d > Math.PI) d -= TAU;
  return d;
}

function readStoredCameraMode() {
  try {
    return window.localStorage.getItem('velk_camera_mode');
  } catch {
    return null; // opaque-origin frames refuse storage access
  }
}

function quadraticInOut() {
  const ease = new QuadraticEase();
  ease.setEasingMode(EasingFunction.EASINGMODE_EASEINOUT);
  return ease;
}

function makeAnimation(property, type, fps, frames, from, to, easing) {
  const anim = new Animation(`velk_${property}`, property, fps, type, Animation.ANIMATIONLOOPMODE_CONSTANT);
  anim.setKeys([{ frame: 0, value: from }, { frame: frames, value: to }]);
  if (easing) anim.setEasingFunction(easing);
  return anim;
}

const FLOAT = Animation.ANIMATIONTYPE_FLOAT;
const VECTOR3 = Animation.ANIMATIONTYPE_VECTOR3;

export class VelkCamera extends ArcRotateCamera {
  constructor(name, scene, canvas, zUp = true) {
    super(name, 0, 0, 2500, new Vector3(0, 0, 140), scene);
    this._zUp = zUp;
    this._shiftAltDown = false;
    this._lastTarget = null;
    this._targetAnimation = null;
    this._sphere = null;
    this._sphereScale = 1;
    this._leftRotating = false;
    this._clickToSetRotationPoint = false;
    this._clickToSetRotationDelay = 500;
    this._clickTimer = null;
    this._spaceOrbit = false;
    this._spaceFrame = 0;
    this.orbitSpeed = 0.005;
    this.moveSpeed = 2;
    this._keys = { w: false, s: false, a: false, d: false, q: false, e: false };
    this._precision = false;
    this._baseOrbitSpeed = 0.005;
    this._baseMoveSpeed = 2;
    this._bounds = { minX: null, maxX: null, minY: null, maxY: null, minZ: null, maxZ: null };
    this._enforceBounds = false;
    this._lastAlpha = 0;
    this._lastBeta = 0;
    this._lastRadius = 0;
    this._middleDown = false;
    this._middleRotating = false;
    this._pinchMultiplier = 1;
    this._canvas = canvas;
    this._wheelHandler = null;
    this._rightDown = false;
    this._ctrlPanning = false;
    this._lastPointerX = 0;
    this._lastPointerY = 0;
    this.panSpeed = 1;
    this._windowListeners = [];
    this._wasOrthographic = false;
    this._timers = new Set();

    this.upVector = zUp ? new Vector3(0, 0, 1) : new Vector3(0, 1, 0);
    // Setting the target moves the camera along instead of re-aiming it.
    this.overrideCloneAlphaBetaRadius = true;
    this.useInputToRestoreState = false;
    this.attachControl(true);
    this.allowUpsideDown = true;
    this.panningSensibility = 0;
    this.panningInertia = 0;
    this.invertRotation = false;
    this.panningAxis = new Vector3(1, 1, 0);
    this.inertia = 0.1;
    this.angularSensibilityX = 500;
    this.angularSensibilityY = 500;
    this.lowerAlphaLimit = -100;
    this.lowerBetaLimit = -100;
    this.lowerRadiusLimit = -100;
    this.upperRadiusLimit = 2700;
    this.wheelDeltaPercentage = 0.1;
    this.minZ = this.radius / 1000;
    this.alpha = Math.PI / 2;
    this.beta = Math.PI / 4;
    this.zoomToMouseLocation = true;
    if (readStoredCameraMode() === 'orthographic') this._enterOrthographic();

    this._buildSphere(scene);
    this._suppressBasePanning();
    this._installPointer(canvas);
    this._installKeys(scene);
    this._installWheel(canvas);
    this._addWindowListener('camera:change_view', (e) => this._onChangeView(e));
    // held fly keys move the camera from the render hook below
    this._stopKeyFrames = keepRenderingWhile(() => MOVE_KEYS.some((k) => this._keys[k]));
    this._beforeRender = scene.onBeforeRenderObservable.add(() => {
      if (this._enforceBounds) this._applyTargetBounds();
      this._applyHeldKeys();
      this.detectAndShowRotationSphere();
      this._updateClipPlanes();
    });
  }

  // ---- rotation sphere ---------------------------------------------------

  _buildSphere(scene) {
    const sphere = MeshBuilder.CreateSphere('arcRotateIndicatorSphere', { segments: 10, diameter: 1 }, scene);
    const mat = new StandardMaterial('rotationSphereMaterial', scene);
    mat.emissiveColor = new Color3(0, 0.38, 0.94);
    mat.disableLighting = true;
    sphere.material = mat;
    sphere.isPickable = false;
    sphere.setEnabled(false);
    this._sphere = sphere;
  }

  _showSphere(at, scale = 1) {
    if (!this._sphere) return;
    this._sphereScale = scale;
    this._sphereAt = at ? at.clone() : null;
    this._sphere.setEnabled(true);
    this._updateSphere();
  }

  _hideSphere() {
    if (!this._sphere) return;
    this._sphere.setEnabled(false);
    this._sphereAt = null;
  }

  _updateSphere() {
    if (!this._sphere || !this._sphere.isEnabled()) return;
    this._sphere.position.copyFrom(this._sphereAt || this.target);
    const s = (this.radius / 100) * this._sphereScale;
    this._sphere.scaling.set(s, s, s);
  }

  _sphereWanted() {
    return this._spaceOrbit || this._middleRotating || this._leftRotating;
  }

  // Runs before every frame: shows the sphere while a middle-button drag
  // orbits, and keeps a visible sphere on the target.
  detectAndShowRotationSphere() {
    const changed = Math.abs(this.alpha - this._lastAlpha) > 0.001
      || Math.abs(this.beta - this._lastBeta) > 0.001
      || Math.abs(this.radius - this._lastRadius) > 0.1;
    this._lastAlpha = this.alpha;
    this._lastBeta = this.beta;
    this._lastRadius = this.radius;
    if (this._middleDown && changed && !this._spaceOrbit && !this._shiftAltDown && !this._leftRotating && !this._targetAnimation) {
      if (!this._middleRotating) {
        this._middleRotating = true;
        this._showSphere();
      }
    }
    if (this._sphere && this._sphere.isEnabled() && !this._sphereAt) this._updateSphere();
  }

  // ---- pointer -------------------------------------------------------------

  // Right drag and Ctrl+left drag pan by our own rule; the base camera must
  // not also orbit or pan during them.
  _suppressBasePanning() {
    const pointers = this.inputs.attached.pointers;
    if (!pointers) return;
    const onTouch = pointers.onTouch.bind(pointers);
    pointers.onTouch = (point, dx, dy) => {
      if (this._rightDown || this._ctrlPanning) return;
      onTouch(point, dx, dy);
    };
  }

  _pointerPos(e) {
    const rect = this._canvas.getBoundingClientRect();
    return { x: e.clientX - rect.left, y: e.clientY - rect.top };
  }

  _pickModelPoint(x, y) {
    const scene = this.getScene();
    const hit = scene.pick(x, y, (m) => m.isPickable && m.isEnabled() && m.isVisible && m !== this._sphere && m.getTotalVertices() > 0);
    return hit && hit.hit ? hit.pickedPoint : null;
  }

  _installPointer(canvas) {
    const down = (e) => {
      const p = this._pointerPos(e);
      this._lastPointerX = p.x;
      this._lastPointerY = p.y;
      if (e.button === 0) {
        if (e.shiftKey && e.altKey) {
          const point = this._pickModelPoint(p.x, p.y);
          if (point) {
            this._shiftAltDown = true;
            this._lastTarget = this.target.clone();
            this._showSphere(point, 2);
            this.moveCamTargetTo(point.x, point.y, point.z, 120, 60);
          }
          return;
        }
        if (e.ctrlKey) {
          this._ctrlPanning = true;
          return;
        }
        this._leftRotating = true;
        this._showSphere();
        if (this._clickToSetRotationPoint) {
          this._clearClickTimer();
          this._clickTimer = setTimeout(() => {
            this._clickTimer = null;
            if (!this._leftRotating) return;
            const point = this._pickModelPoint(this._lastPointerX, this._lastPointerY);
            if (point) this.moveCamTargetTo(point.x, point.y, point.z);
          }, this._clickToSetRotationDelay);
        }
      } else if (e.button === 1) {
        this._middleDown = true;
      } else if (e.button === 2) {
        this._rightDown = true;
      }
    };
    const move = (e) => {
      const p = this._pointerPos(e);
      const dx = p.x - this._lastPointerX;
      const dy = p.y - this._lastPointerY;
      this._lastPointerX = p.x;
      this._lastPointerY = p.y;
      if (this._rightDown || this._ctrlPanning) this._panBy(dx, dy);
    };
    const up = (e) => {
      if (e.button === 0) {
        this._clearClickTimer();
        if (this._shiftAltDown) {
          this._shiftAltDown = false;
          if (this._targetAnimation) {
            this._targetAnimation.stop();
            this._targetAnimation = null;
          }
          if (!this._spaceOrbit && !this._middleRotating) this._hideSphere();
          else this._sphereAt = null;
          this._lastAlpha = this.alpha;
          this._lastBeta = this.beta;
          this._lastRadius = this.radius;
        }
        this._ctrlPanning = false;
        this._leftRotating = false;
        if (!this._sphereWanted()) this._hideSphere();
      } else if (e.button === 1) {
        this._middleDown = false;
        this._middleRotating = false;
        if (!this._sphereWanted()) this._hideSphere();
      } else if (e.button === 2) {
        this._rightDown = false;
      }
    };
    canvas.addEventListener('pointerdown', down);
    this._addWindowListener('pointermove', move);
    this._addWindowListener('pointerup', up);
    this._canvasPointerDown = down;
  }

  _clearClickTimer() {
    if (this._clickTimer) clearTimeout(this._clickTimer);
    this._clickTimer = null;
  }

  _viewAxes() {
    const inv = Matrix.Invert(this.getViewMatrix());
    const m = inv.m;
    return { right: new Vector3(m[0], m[1], m[2]).normalize(), up: new Vector3(m[4], m[5], m[6]).normalize() };
  }

  _panBy(dx, dy) {
    const s = (this.radius / 1000) * this.panSpeed;
    const { right, up } = this._viewAxes();
    const t = this.target;
    t.addInPlace(right.scale(-dx * s)).addInPlace(up.scale(dy * s));
    requestFrame(); // moved in place, so no setter heard it
  }

  _installWheel(canvas) {
    // Trackpad pinches arrive as Ctrl+wheel; capture them before the base
    // camera's wheel zoom sees them.
    this._wheelHandler = (e) => {
      if (!e.ctrlKey) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      const old = this.radius;
      let denom = 1 - e.deltaY * this._pinchMultiplier * 0.01;
      if (denom < 0.01) denom = 0.01;
      let next = old / denom;
      if (typeof this.lowerRadiusLimit === 'number') next = Math.max(next, this.lowerRadiusLimit);
      if (typeof this.upperRadiusLimit === 'number') next = Math.min(next, this.upperRadiusLimit);
      if (this.zoomToMouseLocation && old > 0) {
        const p = this._pointerPos(e);
        const ray = this.getScene().createPickingRay(p.x, p.y, Matrix.Identity(), this);
        let point;
        if (this.mode === Camera.ORTHOGRAPHIC_CAMERA) {
          const along = Vector3.Dot(this.target.subtract(ray.origin), ray.direction);
          point = ray.origin.add(ray.direction.scale(along));
        } else {
          const dist = Vector3.Distance(this.position, this.target);
          point = ray.origin.add(ray.direction.scale(dist));
        }
        const frac = (old - next) / old;
        this.target.addInPlace(point.subtract(this.target).scale(frac));
      }
      this.radius = next;
      requestFrame();
    };
    canvas.addEventListener('wheel', this._wheelHandler, { capture: true, passive: false });
  }

  // ---- keys ----------------------------------------------------------------

  _installKeys(scene) {
    this._keyObserver = scene.onKeyboardObservable.add((info) => {
      const e = info.event;
      const key = (e.key || '').toLowerCase();
      const isSpace = e.key === ' ' || e.code === 'Space';
      if (info.type === KeyboardEventTypes.KEYDOWN) {
        if (e.key === 'CapsLock') {
          this._setPrecision(!this._precision);
        } else if (isSpace) {
          if (!this._spaceOrbit) this._startSpaceOrbit();
        } else if (MOVE_KEYS.includes(key)) {
          this._keys[key] = true;
        }
      } else if (info.type === KeyboardEventTypes.KEYUP) {
        if (isSpace) this._stopSpaceOrbit();
        else if (MOVE_KEYS.includes(key)) this._keys[key] = false;
      }
    });
  }

  _setPrecision(on) {
    this._precision = on;
    const f = on ? 0.25 : 1;
    this.orbitSpeed = this._baseOrbitSpeed * f;
    this.moveSpeed = this._baseMoveSpeed * f;
  }

  _startSpaceOrbit() {
    this._spaceOrbit = true;
    this._showSphere();
    const step = () => {
      if (!this._spaceOrbit) return;
      this.alpha += this.orbitSpeed;
      this._spaceFrame = requestAnimationFrame(step);
    };
    this._spaceFrame = requestAnimationFrame(step);
  }

  _stopSpaceOrbit() {
    this._spaceOrbit = false;
    if (this._spaceFrame) cancelAnimationFrame(this._spaceFrame);
    this._spaceFrame = 0;
    if (!this._sphereWanted()) this._hideSphere();
  }

  _applyHeldKeys() {
    const k = this._keys;
    if (!(k.w || k.s || k.a || k.d || k.q || k.e)) return;
    const forward = this.target.subtract(this.position);
    forward.z = 0;
    if (forward.lengthSquared() > 0) forward.normalize();
    const { right: r } = this._viewAxes();
    const right = new Vector3(r.x, r.y, 0);
    if (right.lengthSquared() > 0) right.normalize();
    const up = this.upVector.clone().normalize();
    const dir = Vector3.Zero();
    if (k.w) dir.addInPlace(forward);
    if (k.s) dir.subtractInPlace(forward);
    if (k.d) dir.addInPlace(right);
    if (k.a) dir.subtractInPlace(right);
    if (k.e) dir.addInPlace(up);
    if (k.q) dir.subtractInPlace(up);
    if (dir.lengthSquared() === 0) return;
    dir.normalize().scaleInPlace((this.moveSpeed * this.radius) / 100);
    this.target.addInPlace(dir);
    this._updateSphere();
  }

  // ---- bounds and clipping ---------------------------------------------------

  _applyTargetBounds() {
    const b = this._bounds;
    const t = this.target;
    const clamp = (v, lo, hi) => {
      if (lo !== null && v < lo) v = lo;
      if (hi !== null && v > hi) v = hi;
      return v;
    };
    const x = clamp(t.x, b.minX, b.maxX);
    const y = clamp(t.y, b.minY, b.maxY);
    const z = clamp(t.z, b.minZ, b.maxZ);
    if (x === t.x && y === t.y && z === t.z) return;
    const shown = this._sphere && this._sphere.isEnabled();
    if (shown) this._sphere.setEnabled(false);
    t.set(x, y, z);
    if (shown) {
      this._sphere.setEnabled(true);
      this._updateSphere();
    }
  }

  _updateClipPlanes() {
    if (this.mode === Camera.ORTHOGRAPHIC_CAMERA) {
      const engine = this.getEngine();
      const halfH = this.radius / 2;
      const halfW = halfH * engine.getAspectRatio(this);
      this.orthoTop = halfH;
      this.orthoBottom = -halfH;
      this.orthoLeft = -halfW;
      this.orthoRight = halfW;
      this.minZ = -20 * this.radius;
      this.maxZ = 20 * this.radius;
    } else {
      this.minZ = this.radius / 1000;
    }
  }

  setTargetBounds(minX, maxX, minY, maxY, minZ, maxZ) {
    const n = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : null);
    this._bounds = { minX: n(minX), maxX: n(maxX), minY: n(minY), maxY: n(maxY), minZ: n(minZ), maxZ: n(maxZ) };
    this._enforceBounds = true;
    this._applyTargetBounds();
  }

  disableBounds() {
    this._enforceBounds = false;
  }

  // ---- animated moves ----------------------------------------------------------

  moveCamTo(px, py, pz, tx, ty, tz, radius, alpha, beta, fps = 60, frames = 60, easing = quadraticInOut()) {
    const scene = this.getScene();
    const anims = [
      makeAnimation('target', VECTOR3, fps, frames, this.target.clone(), new Vector3(tx, ty, tz), easing),
      makeAnimation('radius', FLOAT, fps, frames, this.radius, radius, easing),
      makeAnimation('alpha', FLOAT, fps, frames, this.alpha, alpha, easing),
      makeAnimation('beta', FLOAT, fps, frames, this.beta, beta, easing),
    ];
    return new Promise((resolve) => {
      scene.beginDirectAnimation(this, anims, 0, frames, false, 1, () => resolve());
    });
  }

  moveCamTargetTo(x, y, z, fps = 60, frames = 60) {
    const scene = this.getScene();
    const anims = [makeAnimation('target', VECTOR3, fps, frames, this.target.clone(), new Vector3(x, y, z), quadraticInOut())];
    const running = scene.beginDirectAnimation(this, anims, 0, frames, false, 1);
    this._targetAnimation = running;
    this._later(() => {
      if (this._targetAnimation === running) this._targetAnimation = null;
    }, (frames / fps) * 1000 + 100);
    return running;
  }

  setTarget(...args) {
    super.setTarget(...args);
    requestFrame();
  }

  teleportCamTo(px, py, pz, tx, ty, tz, radius, alpha, beta) {
    this.target = new Vector3(tx, ty, tz);
    this.radius = radius;
    this.alpha = alpha;
    this.beta = beta;
  }

  rotateToCubeAngle(alpha, beta, seconds = 0.5) {
    const toAlpha = this.alpha + shortestAngle(alpha - this.alpha);
    const toBeta = this.beta + shortestAngle(beta - this.beta);
    const scene = this.getScene();
    if (!(seconds > 0)) {
      scene.stopAnimation(this);
      this.alpha = toAlpha;
      this.beta = toBeta;
      return;
    }
    const frames = Math.max(1, Math.round(60 * seconds));
    const anims = [
      makeAnimation('alpha', FLOAT, 60, frames, this.alpha, toAlpha),
      makeAnimation('beta', FLOAT, 60, frames, this.beta, toBeta),
    ];
    scene.stopAnimation(this);
    scene.beginDirectAnimation(this, anims, 0, frames, false, 1);
  }

  rotateToCubeTop(seconds = 0.5) { this.rotateToCubeAngle(this.alpha, 0, seconds); }
  rotateToCubeTopFrontRight(seconds = 0.5) { this.rotateToCubeAngle(Math.PI / 4, CUBE_CORNER_BETA, seconds); }
  rotateToCubeTopFrontLeft(seconds = 0.5) { this.rotateToCubeAngle((3 * Math.PI) / 4, CUBE_CORNER_BETA, seconds); }
  rotateToCubeTopBackRight(seconds = 0.5) { this.rotateToCubeAngle(-Math.PI / 4, CUBE_CORNER_BETA, seconds); }
  rotateToCubeTopBackLeft(seconds = 0.5) { this.rotateToCubeAngle((-3 * Math.PI) / 4, CUBE_CORNER_BETA, seconds); }

  _onChangeView(e) {
    const o = e && e.detail ? e.detail.orientation : undefined;
    const turns = {
      top: () => this.rotateToCubeTop(),
      top_front_right: () => this.rotateToCubeTopFrontRight(),
      top_front_left: () => this.rotateToCubeTopFrontLeft(),
      top_back_right: () => this.rotateToCubeTopBackRight(),
      top_back_left: () => this.rotateToCubeTopBackLeft(),
    };
    if (Object.prototype.hasOwnProperty.call(turns, o)) turns[o]();
  }

  // ---- projection ----------------------------------------------------------------

  _enterOrthographic() {
    this.mode = Camera.ORTHOGRAPHIC_CAMERA;
    this._wasOrthographic = true;
    this._updateClipPlanes();
  }

  toggleCameraMode() {
    if (this.mode === Camera.ORTHOGRAPHIC_CAMERA) {
      this.mode = Camera.PERSPECTIVE_CAMERA;
      this._wasOrthographic = false;
      this._updateClipPlanes();
    } else {
      this._enterOrthographic();
    }
    return this.mode;
  }

  getCameraMode() { return this.mode === Camera.ORTHOGRAPHIC_CAMERA ? 1 : 0; }
  isOrthographic() { return this.mode === Camera.ORTHOGRAPHIC_CAMERA; }

  // ---- speeds ------------------------------------------------------------------

  setOrbitSpeed(v) { this._baseOrbitSpeed = v; this._setPrecision(this._precision); }
  getOrbitSpeed() { return this.orbitSpeed; }
  setMoveSpeed(v) { this._baseMoveSpeed = v; this._setPrecision(this._precision); }
  getMoveSpeed() { return this.moveSpeed; }
  setPinchZoomMultiplier(v) {
    const n = Number(v);
    this._pinchMultiplier = Number.isFinite(n) ? Math.min(20, Math.max(0.5, n)) : 1;
  }
  getPinchZoomMultiplier() { return this._pinchMultiplier; }
  setClickToSetRotationPoint(on, delay = 500) {
    this._clickToSetRotationPoint = !!on;
    this._clickToSetRotationDelay = delay;
  }
  getClickToSetRotationPoint() { return this._clickToSetRotationPoint; }

  getCameraCoords() {
    const t = this.target;
    const text = [
      'moveCamTo(',
      '  0, 0, 0, // position (ignored)',
      `  ${t.x}, ${t.y}, ${t.z}, // target`,
      `  ${this.radius}, // radius`,
      `  ${this.alpha}, // alpha`,
      `  ${this.beta}, // beta`,
      '  60, 60',
      ')',
    ].join('\n');
    try {
      if (navigator.clipboard && navigator.clipboard.writeText) navigator.clipboard.writeText(text).catch(() => {});
    } catch {
      // no clipboard in this frame
    }
    return text;
  }

  // ---- lifecycle ------------------------------------------------------------------

  _addWindowListener(type, fn) {
    window.addEventListener(type, fn);
    this._windowListeners.push([type, fn]);
  }

  _later(fn, ms) {
    const id = setTimeout(() => {
      this._timers.delete(id);
      fn();
    }, ms);
    this._timers.add(id);
  }

  dispose() {
    if (this._stopKeyFrames) this._stopKeyFrames();
    this._stopSpaceOrbit();
    this._clearClickTimer();
    for (const id of this._timers) clearTimeout(id);
    this._timers.clear();
    for (const k of MOVE_KEYS) this._keys[k] = false;
    this._middleDown = false;
    this._middleRotating = false;
    for (const [type, fn] of this._windowListeners) window.removeEventListener(type, fn);
    this._windowListeners = [];
    if (this._canvas) {
      if (this._wheelHandler) this._canvas.removeEventListener('wheel', this._wheelHandler, { capture: true });
      if (this._canvasPointerDown) this._canvas.removeEventListener('pointerdown', this._canvasPointerDown);
    }
    this._wheelHandler = null;
    const scene = this.getScene();
    if (scene) {
      if (this._beforeRender) scene.onBeforeRenderObservable.remove(this._beforeRender);
      if (this._keyObserver) scene.onKeyboardObservable.remove(this._keyObserver);
    }
    if (this._sphere) {
      if (this._sphere.material) this._sphere.material.dispose();
      this._sphere.dispose();
      this._sphere = null;
    }
    super.dispose();
  }
}

// Every write that moves the camera or changes its projection asks for a
// frame, whoever makes it: inputs, animations, the page, snippets.
for (const name of [
  'alpha', 'beta', 'radius', 'inertialAlphaOffset', 'inertialBetaOffset', 'inertialRadiusOffset', 'inertialPanningX',
  'inertialPanningY', 'fov', 'mode', 'orthoLeft', 'orthoRight', 'orthoTop', 'orthoBottom',
]) {
  wakeOnSet(VelkCamera.prototype, name);
}
