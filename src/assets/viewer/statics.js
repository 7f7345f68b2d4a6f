// The one viewer of a page lives here: a second init() reuses the engine,
// scene and camera instead of stacking another WebGL context on the page.
import { Engine, Scene, RenderTargetTexture } from './babylon.js';
import { VelkCamera } from './camera.js';
import { installChangeSignals } from './changeSignals.js';
import { requestFrame, stopRenderOnDemand } from './renderOnDemand.js';

export const VelkStatics = {
  engine: null,
  scene: null,
  camera: null,
  shadowGenerator: null,
  spotLight: null,
  modelLoadingPromises: new Map(),
  removeChangeSignals: null,

  init(canvas, zUp) {
    if (this.engine && this.scene && this.camera) return;
    if (!this.engine) {
      this.engine = new Engine(canvas, true, { useHighPrecisionFloats: true, stencil: true });
    }
    if (!this.scene) {
      this.scene = new Scene(this.engine);
      this.scene.useRightHandedSystem = !!zUp;
      this.removeChangeSignals = installChangeSignals(this.engine, this.scene, canvas);
    }
    if (!this.camera) {
      const cam = new VelkCamera('velkCamera', this.scene, canvas, zUp);
      cam.disableBounds();
      cam.setClickToSetRotationPoint(false);
      this.scene.activeCamera = cam;
      this.camera = cam;
    }
  },

  dispose() {
    stopRenderOnDemand();
    if (this.removeChangeSignals) this.removeChangeSignals();
    this.removeChangeSignals = null;
    if (this.shadowGenerator) this.shadowGenerator.dispose();
    if (this.spotLight) this.spotLight.dispose();
    if (this.camera) this.camera.dispose();
    if (this.scene) this.scene.dispose();
    if (this.engine) {
      this.engine.stopRenderLoop();
      this.engine.dispose();
    }
    this.engine = null;
    this.scene = null;
    this.camera = null;
    this.shadowGenerator = null;
    this.spotLight = null;
    this.modelLoadingPromises.clear();
  },

  // Shadows render on demand: one shadow-map pass after the next frame.
  refreshShadows() {
    const gen = this.shadowGenerator;
    const scene = this.scene;
    if (!gen || !scene) return;
    scene.onAfterRenderObservable.addOnce(() => {
      const map = gen.getShadowMap();
      if (!map) return;
      map.refreshRate = RenderTargetTexture.REFRESHRATE_RENDER_ONCE;
      map.resetRefreshCounter();
      requestFrame(); // the frame that draws the shadow map
    });
  },
};
