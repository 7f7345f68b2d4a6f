// Who asks for a frame (renderOnDemand.js). Babylon.js has scene observables
// for what enters or leaves the scene and for the canvas size; state kept on
// each object (enabled, visibility, material, material settings, effect
// layers, dynamic textures, animations) has no observable, so the setters
// and methods of those classes are wrapped once here. Every caller is heard
// that way (the viewer, the page, a snippet from the command line) without
// calling anything itself. The camera reports its own moves (camera.js).
import {
  AbstractMesh, DynamicTexture, EffectLayer, GlowLayer, HighlightLayer, Material, Node, Scene, TransformNode,
} from './babylon.js';
import { requestFrame } from './renderOnDemand.js';

function descriptorOf(proto, name) {
  for (let p = proto; p; p = Object.getPrototypeOf(p)) {
    const d = Object.getOwnPropertyDescriptor(p, name);
    if (d) return d;
  }
  return null;
}

// A setter that asks for a frame when the value it is given differs from
// the one it held (a plain field becomes an accessor over a slot).
export function wakeOnSet(proto, name) {
  const d = descriptorOf(proto, name);
  if (d && !d.set) return;
  if (d && d.set) {
    Object.defineProperty(proto, name, {
      configurable: true,
      enumerable: d.enumerable,
      get: d.get,
      set(value) {
        const before = d.get ? d.get.call(this) : undefined;
        d.set.call(this, value);
        if (before !== value) requestFrame();
      },
    });
    return;
  }
  const slot = Symbol(name);
  Object.defineProperty(proto, name, {
    configurable: true,
    enumerable: true,
    get() { return this[slot]; },
    set(value) {
      if (this[slot] === value) return;
      this[slot] = value;
      requestFrame();
    },
  });
}

// A method that asks for a frame after it ran; `changed(before, after)`
// over `probe(this)` decides when given.
function wakeOnCall(proto, name, probe) {
  const original = proto[name];
  if (typeof original !== 'function') return;
  proto[name] = function (...args) {
    const before = probe ? probe(this) : undefined;
    const result = original.apply(this, args);
    if (!probe || probe(this) !== before) requestFrame();
    return result;
  };
}

let wrapped = false;

function wrapClasses() {
  if (wrapped) return;
  wrapped = true;
  wakeOnCall(Node.prototype, 'setEnabled', (node) => node.isEnabled(false));
  for (const name of ['position', 'rotation', 'scaling', 'rotationQuaternion']) wakeOnSet(TransformNode.prototype, name);
  for (const name of ['isVisible', 'visibility', 'material']) wakeOnSet(AbstractMesh.prototype, name);
  wakeOnSet(Material.prototype, 'alpha');
  // every material setter that matters for drawing ends up here
  wakeOnCall(Material.prototype, '_markAllSubMeshesAsDirty');
  for (const name of ['addMesh', 'removeMesh', 'removeAllMeshes', 'addExcludedMesh', 'removeExcludedMesh']) {
    wakeOnCall(HighlightLayer.prototype, name);
  }
  for (const name of ['addExcludedMesh', 'removeExcludedMesh', 'addIncludedOnlyMesh', 'removeIncludedOnlyMesh']) {
    wakeOnCall(GlowLayer.prototype, name);
  }
  wakeOnSet(GlowLayer.prototype, 'intensity');
  wakeOnSet(EffectLayer.prototype, 'isEnabled');
  wakeOnCall(DynamicTexture.prototype, 'update');
  wakeOnCall(Scene.prototype, 'beginAnimation');
  wakeOnCall(Scene.prototype, 'beginDirectAnimation');
}

const SCENE_OBSERVABLES = [
  'onNewMeshAddedObservable', 'onMeshRemovedObservable', 'onNewTransformNodeAddedObservable',
  'onTransformNodeRemovedObservable', 'onNewMaterialAddedObservable', 'onMaterialRemovedObservable',
  'onNewTextureAddedObservable', 'onTextureRemovedObservable', 'onNewLightAddedObservable',
  'onLightRemovedObservable', 'onNewSkeletonAddedObservable', 'onSkeletonRemovedObservable',
];

// Input on the page may change the scene through any of its panels; pointer
// moves count only over the canvas, where hover tools follow them.
const PAGE_INPUT = ['pointerdown', 'pointerup', 'click', 'dblclick', 'wheel', 'keydown', 'keyup', 'input', 'change'];

export function installChangeSignals(engine, scene, canvas) {
  wrapClasses();
  const wake = () => requestFrame();
  for (const name of SCENE_OBSERVABLES) if (scene[name]) scene[name].add(wake);
  engine.onResizeObservable.add(wake);
  // an observer of the frame wants to see one: an animation driven from
  // the render hooks, or somebody waiting for the next frame
  for (const observable of [scene.onBeforeRenderObservable, scene.onAfterRenderObservable]) {
    const add = observable.add.bind(observable);
    observable.add = (...args) => {
      const observer = add(...args);
      requestFrame();
      return observer;
    };
  }
  const options = { capture: true, passive: true };
  for (const type of PAGE_INPUT) window.addEventListener(type, wake, options);
  if (canvas) canvas.addEventListener('pointermove', wake, options);
  return () => {
    for (const type of PAGE_INPUT) window.removeEventListener(type, wake, options);
    if (canvas) canvas.removeEventListener('pointermove', wake, options);
  };
}
