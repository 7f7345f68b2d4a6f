// Velk3DViewer: the 3D viewer library of the preview page. The bundle's
// global holds exactly these members; the page reaches Babylon.js only
// through the classes listed in BABYLON.
import earcut from 'earcut';
import {
  DynamicTexture, StandardMaterial, PBRMaterial, MeshBuilder, Mesh, VertexData, Vector3, Color3, Color4,
  Quaternion, Matrix, TransformNode, HighlightLayer, GlowLayer, SceneLoader,
} from './babylon.js';

export { init, rotateYUpToZUp } from './viewer.js';
export { addLaserEtch } from './laserEtch.js';
export { earcut };

export const BABYLON = Object.freeze({
  DynamicTexture, StandardMaterial, PBRMaterial, MeshBuilder, Mesh, VertexData, Vector3, Color3, Color4,
  Quaternion, Matrix, TransformNode, HighlightLayer, GlowLayer, SceneLoader,
});
