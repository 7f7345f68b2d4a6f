// Lights, shadows, environment and the view cube of the viewer's scene.
import {
  Color3, Color4, CubeTexture, EnvironmentHelper, HemisphericLight, ShadowGenerator, SpotLight, Texture, TransformNode,
  Vector3,
} from './babylon.js';
import { VelkStatics } from './statics.js';
import { builtinEnvironmentUrl } from './builtinEnv.js';
import { createViewCube } from './viewCube.js';

function prefilteredCube(url, scene) {
  return CubeTexture.CreateFromPrefilteredData(url, scene, '.env');
}

export async function SceneBuilder({ zUp = true, showViewCube = true, environmentUrl, viewCubeCallbacks, overlay } = {}) {
  const scene = VelkStatics.scene;
  if (!scene) {
    console.error('SceneBuilder Error: VelkStatics.scene is null.');
    throw new Error('Scene is undefined in VelkStatics.');
  }
  try {
    const root = new TransformNode('ViewerRoot', scene);

    const hemi = new HemisphericLight('light', zUp ? new Vector3(0, 0, 1) : new Vector3(0, 1, 0), scene);
    hemi.intensity = 0.2;
    hemi.diffuse = new Color3(1, 1, 1);
    hemi.groundColor = new Color3(0.65, 0.65, 0.65);
    hemi.parent = root;

    const spotPos = zUp ? new Vector3(600, -300, 1500) : new Vector3(600, 1500, -300);
    const spot = new SpotLight('spotLight', spotPos, Vector3.Zero().subtract(spotPos).normalize(), 0.7 * Math.PI, 50, scene);
    spot.intensity = 2000000;
    spot.parent = root;
    VelkStatics.spotLight = spot;

    const shadows = new ShadowGenerator(8192, spot);
    scene.shadowsEnabled = true;
    shadows.usePercentageCloserFiltering = true;
    shadows.filteringQuality = ShadowGenerator.QUALITY_HIGH;
    shadows.bias = 2e-7;
    shadows.normalBias = 8e-5;
    shadows.setDarkness(-1);
    shadows.forceBackFacesOnly = true;
    shadows.frustumEdgeFalloff = 0;
    VelkStatics.shadowGenerator = shadows;

    // Both textures are given explicitly: Babylon's defaults would fetch
    // them from its CDN, which a local preview cannot reach.
    const envUrl = environmentUrl || builtinEnvironmentUrl();
    scene.environmentTexture = prefilteredCube(envUrl, scene);
    const skyboxTexture = prefilteredCube(envUrl, scene);
    skyboxTexture.coordinatesMode = Texture.SKYBOX_MODE;
    // what scene.createDefaultEnvironment() builds
    const helper = new EnvironmentHelper({
      createGround: false,
      createSkybox: true,
      skyboxSize: 5000,
      skyboxColor: new Color3(0.75, 0.75, 0.75),
      skyboxTexture,
      environmentTexture: scene.environmentTexture,
      enableGroundMirror: false,
    }, scene);
    scene.environmentIntensity = 1.5;
    scene.clearColor = new Color4(0.75, 0.75, 0.75, 1);
    if (helper && helper.skybox) helper.skybox.parent = root;

    if (showViewCube && VelkStatics.camera) {
      createViewCube(VelkStatics.engine, scene, VelkStatics.camera, viewCubeCallbacks, overlay);
    }

    const canvas = VelkStatics.engine.getRenderingCanvas();
    if (canvas) canvas.addEventListener('contextmenu', (e) => e.preventDefault());
    return { root, helper };
  } catch (err) {
    console.error('SceneBuilder Error during setup:', err);
    throw err;
  }
}
