// The Babylon.js pieces the viewer uses, imported one module at a time so the
// bundle carries only these. The bare imports register scene components and
// prototype methods (picking, shadows, animations, layers, the inspector
// hook, .env textures, instances) that the classes below rely on at run time.
import '@babylonjs/core/Culling/ray.js';
import '@babylonjs/core/Lights/Shadows/shadowGeneratorSceneComponent.js';
import '@babylonjs/core/Animations/animatable.js';
import '@babylonjs/core/Debug/debugLayer.js';
import '@babylonjs/core/Materials/Textures/Loaders/envTextureLoader.js';
import '@babylonjs/core/Meshes/instancedMesh.js';
import { registerModelLoaders } from './loaders.js';

export { Engine } from '@babylonjs/core/Engines/engine.js';
export { Scene } from '@babylonjs/core/scene.js';
export { Node } from '@babylonjs/core/node.js';
export { Constants } from '@babylonjs/core/Engines/constants.js';
export { Camera } from '@babylonjs/core/Cameras/camera.js';
export { ArcRotateCamera } from '@babylonjs/core/Cameras/arcRotateCamera.js';
export { HemisphericLight } from '@babylonjs/core/Lights/hemisphericLight.js';
export { SpotLight } from '@babylonjs/core/Lights/spotLight.js';
export { ShadowGenerator } from '@babylonjs/core/Lights/Shadows/shadowGenerator.js';
export { CubeTexture } from '@babylonjs/core/Materials/Textures/cubeTexture.js';
export { Texture } from '@babylonjs/core/Materials/Textures/texture.js';
export { DynamicTexture } from '@babylonjs/core/Materials/Textures/dynamicTexture.js';
export { RenderTargetTexture } from '@babylonjs/core/Materials/Textures/renderTargetTexture.js';
export { StandardMaterial } from '@babylonjs/core/Materials/standardMaterial.js';
export { PBRMaterial } from '@babylonjs/core/Materials/PBR/pbrMaterial.js';
export { PBRMetallicRoughnessMaterial } from '@babylonjs/core/Materials/PBR/pbrMetallicRoughnessMaterial.js';
export { ShaderMaterial } from '@babylonjs/core/Materials/shaderMaterial.js';
export { Material } from '@babylonjs/core/Materials/material.js';
export { MeshBuilder } from '@babylonjs/core/Meshes/meshBuilder.js';
export { Mesh } from '@babylonjs/core/Meshes/mesh.js';
export { AbstractMesh } from '@babylonjs/core/Meshes/abstractMesh.js';
export { VertexData } from '@babylonjs/core/Meshes/mesh.vertexData.js';
export { TransformNode } from '@babylonjs/core/Meshes/transformNode.js';
export { SolidParticleSystem } from '@babylonjs/core/Particles/solidParticleSystem.js';
export { Vector3, Vector4, Quaternion, Matrix } from '@babylonjs/core/Maths/math.vector.js';
export { Color3, Color4 } from '@babylonjs/core/Maths/math.color.js';
export { Viewport } from '@babylonjs/core/Maths/math.viewport.js';
export { Ray } from '@babylonjs/core/Culling/ray.js';
export { Animation } from '@babylonjs/core/Animations/animation.js';
export { EasingFunction, QuadraticEase } from '@babylonjs/core/Animations/easing.js';
export { EffectLayer } from '@babylonjs/core/Layers/effectLayer.js';
export { HighlightLayer } from '@babylonjs/core/Layers/highlightLayer.js';
export { GlowLayer } from '@babylonjs/core/Layers/glowLayer.js';
export { SceneLoader } from '@babylonjs/core/Loading/sceneLoader.js';
export { KeyboardEventTypes } from '@babylonjs/core/Events/keyboardEvents.js';
// The scene helpers would also bring the VR and XR experiences; the viewer
// only needs the default environment.
export { EnvironmentHelper } from '@babylonjs/core/Helpers/environmentHelper.js';

registerModelLoaders();
