// Scene loaders for glb and gltf, obj, stl, and ply and splat files, each
// pulled in only when a load needs it. Of the glTF extensions, those that
// describe geometry, materials, textures and lights are kept; left out are
// the ones that bring an engine of their own (interactivity graphs, audio
// emitters, animation pointers) and the compressed formats whose decoders
// Babylon.js fetches from its CDN at run time (Draco, meshopt, Basis).
import { RegisterSceneLoaderPlugin } from '@babylonjs/core/Loading/sceneLoader.js';
import { GLTFFileLoaderMetadata } from '@babylonjs/loaders/glTF/glTFFileLoader.metadata.js';
import { registerGLTFExtension } from '@babylonjs/loaders/glTF/2.0/glTFLoaderExtensionRegistry.js';
import { OBJFileLoaderMetadata } from '@babylonjs/loaders/OBJ/objFileLoader.metadata.js';
import { SPLATFileLoaderMetadata } from '@babylonjs/loaders/SPLAT/splatFileLoader.metadata.js';
import { STLFileLoaderMetadata } from '@babylonjs/loaders/STL/stlFileLoader.metadata.js';

// name, whether it is a glTF extension proper (ExtrasAsMetadata is not), module
const GLTF_EXTENSIONS = [
  ['EXT_lights_image_based', true, () => import('@babylonjs/loaders/glTF/2.0/Extensions/EXT_lights_image_based.js')],
  ['EXT_mesh_gpu_instancing', true, () => import('@babylonjs/loaders/glTF/2.0/Extensions/EXT_mesh_gpu_instancing.js')],
  ['EXT_texture_avif', true, () => import('@babylonjs/loaders/glTF/2.0/Extensions/EXT_texture_avif.js')],
  ['EXT_texture_webp', true, () => import('@babylonjs/loaders/glTF/2.0/Extensions/EXT_texture_webp.js')],
  ['ExtrasAsMetadata', false, () => import('@babylonjs/loaders/glTF/2.0/Extensions/ExtrasAsMetadata.js')],
  ['KHR_lights_punctual', true, () => import('@babylonjs/loaders/glTF/2.0/Extensions/KHR_lights_punctual.js')],
  ['KHR_materials_anisotropy', true, () => import('@babylonjs/loaders/glTF/2.0/Extensions/KHR_materials_anisotropy.js')],
  ['KHR_materials_clearcoat', true, () => import('@babylonjs/loaders/glTF/2.0/Extensions/KHR_materials_clearcoat.js')],
  ['KHR_materials_diffuse_transmission', true, () => import('@babylonjs/loaders/glTF/2.0/Extensions/KHR_materials_diffuse_transmission.js')],
  ['KHR_materials_dispersion', true, () => import('@babylonjs/loaders/glTF/2.0/Extensions/KHR_materials_dispersion.js')],
  ['KHR_materials_emissive_strength', true, () => import('@babylonjs/loaders/glTF/2.0/Extensions/KHR_materials_emissive_strength.js')],
  ['KHR_materials_ior', true, () => import('@babylonjs/loaders/glTF/2.0/Extensions/KHR_materials_ior.js')],
  ['KHR_materials_iridescence', true, () => import('@babylonjs/loaders/glTF/2.0/Extensions/KHR_materials_iridescence.js')],
  ['KHR_materials_pbrSpecularGlossiness', true, () => import('@babylonjs/loaders/glTF/2.0/Extensions/KHR_materials_pbrSpecularGlossiness.js')],
  ['KHR_materials_sheen', true, () => import('@babylonjs/loaders/glTF/2.0/Extensions/KHR_materials_sheen.js')],
  ['KHR_materials_specular', true, () => import('@babylonjs/loaders/glTF/2.0/Extensions/KHR_materials_specular.js')],
  ['KHR_materials_transmission', true, () => import('@babylonjs/loaders/glTF/2.0/Extensions/KHR_materials_transmission.js')],
  ['KHR_materials_unlit', true, () => import('@babylonjs/loaders/glTF/2.0/Extensions/KHR_materials_unlit.js')],
  ['KHR_materials_variants', true, () => import('@babylonjs/loaders/glTF/2.0/Extensions/KHR_materials_variants.js')],
  ['KHR_materials_volume', true, () => import('@babylonjs/loaders/glTF/2.0/Extensions/KHR_materials_volume.js')],
  ['KHR_mesh_quantization', true, () => import('@babylonjs/loaders/glTF/2.0/Extensions/KHR_mesh_quantization.js')],
  ['KHR_texture_transform', true, () => import('@babylonjs/loaders/glTF/2.0/Extensions/KHR_texture_transform.js')],
  ['KHR_xmp_json_ld', true, () => import('@babylonjs/loaders/glTF/2.0/Extensions/KHR_xmp_json_ld.js')],
  ['MSFT_lod', true, () => import('@babylonjs/loaders/glTF/2.0/Extensions/MSFT_lod.js')],
  ['MSFT_minecraftMesh', true, () => import('@babylonjs/loaders/glTF/2.0/Extensions/MSFT_minecraftMesh.js')],
  ['MSFT_sRGBFactors', true, () => import('@babylonjs/loaders/glTF/2.0/Extensions/MSFT_sRGBFactors.js')],
];

export function registerModelLoaders() {
  RegisterSceneLoaderPlugin({
    ...GLTFFileLoaderMetadata,
    createPlugin: async (options) => {
      const { GLTFFileLoader } = await import('@babylonjs/loaders/glTF/2.0/glTFLoader.js');
      return new GLTFFileLoader(options[GLTFFileLoaderMetadata.name]);
    },
  });
  for (const [name, isGLTFExtension, load] of GLTF_EXTENSIONS) {
    registerGLTFExtension(name, isGLTFExtension, async (loader) => {
      const module = await load();
      return new module[name](loader);
    });
  }
  RegisterSceneLoaderPlugin({
    ...OBJFileLoaderMetadata,
    createPlugin: async (options) => {
      const { OBJFileLoader } = await import('@babylonjs/loaders/OBJ/objFileLoader.js');
      return new OBJFileLoader(options[OBJFileLoaderMetadata.name]);
    },
  });
  RegisterSceneLoaderPlugin({
    ...SPLATFileLoaderMetadata,
    createPlugin: async (options) => {
      const { SPLATFileLoader } = await import('@babylonjs/loaders/SPLAT/splatFileLoader.js');
      return new SPLATFileLoader(options[SPLATFileLoaderMetadata.name]);
    },
  });
  RegisterSceneLoaderPlugin({
    ...STLFileLoaderMetadata,
    createPlugin: async () => {
      const { STLFileLoader } = await import('@babylonjs/loaders/STL/stlFileLoader.js');
      return new STLFileLoader();
    },
  });
}
