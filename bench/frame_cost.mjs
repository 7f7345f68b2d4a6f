// What each part of the 3D view's look costs per frame: the board's view is
// drawn with one part left out at a time (the skybox, the environment's
// lighting, the ground, the ground's shadows, all shadows, the hidden bottom
// of the board, three quarters of the pixels, everything but the view cube)
// and each frame is timed to the end of its drawing (a one-pixel read waits
// for it), the camera turning a little between frames as in an orbit. Two
// more pairs show whether hidden pixels cost: a plane filling the view in
// front of the camera, once alone and once with the ground behind it (the
// difference is what the hidden ground still costs), and the whole view is
// drawn once more on a canvas without multisampling. The variants take
// turns over several rounds; each prints its fastest and its median frame,
// since other work on the machine only ever adds time.
//   node bench/frame_cost.mjs [rounds]
import { openBoardSession } from '../tests/helpers/page_checks.mjs';
import { sleep } from '../tests/helpers/run.mjs';

const rounds = Number(process.argv[2] || 6);
const VIEWPORT = { width: 1280, height: 800 };

// Times `variants` (name → [on, off] source, run in the page) in turns.
async function frameCosts(session, variants, n) {
  await sleep(2000);
  return session.page.evaluate(async ([list, n]) => {
    const scene = viewer.getScene();
    const engine = viewer.getEngine();
    const gl = engine._gl;
    const pixel = new Uint8Array(4);
    const cam = viewer.getCamera();
    const frame = () => {
      cam.alpha += 0.02;
      scene.render();
      gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
    };
    const B = Velk3DViewer.BABYLON;
    const ctx = {
      scene,
      engine,
      cam,
      sky: scene.getMeshByName('BackgroundSkybox'),
      ground: scene.getMeshByName('shadowGround'),
      bottom: scene.meshes.find((m) => m.material && m.material.name.startsWith('BottomMaterial')),
      env: scene.environmentTexture,
      drawn: scene.meshes.filter((m) => m.isEnabled()),
      // an unlit plane just in front of the camera, filling the view
      wall(on) {
        if (!this.plane) {
          const plane = B.MeshBuilder.CreatePlane('frameCostWall', { size: 1000 }, scene);
          const mat = new B.StandardMaterial('frameCostWallMat', scene);
          mat.disableLighting = true;
          mat.emissiveColor = new B.Color3(1, 0, 0);
          mat.backFaceCulling = false;
          plane.material = mat;
          plane.isPickable = false;
          plane.billboardMode = 7;
          scene.onBeforeRenderObservable.add(() => {
            const ahead = cam.getTarget().subtract(cam.position).normalize();
            plane.position.copyFrom(cam.position.add(ahead.scale(cam.radius * 0.05)));
          });
          this.plane = plane;
        }
        this.plane.setEnabled(on);
      },
    };
    const variants = list.map(([name, on, off]) => [name, new Function('c', on), new Function('c', off)]);
    const times = Object.fromEntries(variants.map(([name]) => [name, []]));
    for (let round = 0; round < n; round++) {
      for (const [name, on, off] of variants) {
        on(ctx);
        frame();
        await scene.whenReadyAsync(); // a changed material compiles first
        frame();
        for (let i = 0; i < 3; i++) {
          const t0 = performance.now();
          frame();
          times[name].push(performance.now() - t0);
        }
        off(ctx);
        frame();
        await scene.whenReadyAsync();
      }
    }
    const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
    return {
      size: `${engine.getRenderWidth()}×${engine.getRenderHeight()}`,
      samples: gl.getParameter(gl.SAMPLES),
      rows: Object.entries(times).map(([name, xs]) => [name, Math.min(...xs), median(xs)]),
    };
  }, [variants, n]);
}

const VARIANTS = [
  ['as drawn', '', ''],
  ['no skybox', 'c.sky.setEnabled(false)', 'c.sky.setEnabled(true)'],
  ['no environment light', 'c.scene.environmentTexture = null', 'c.scene.environmentTexture = c.env'],
  ['no ground', 'c.ground.setEnabled(false)', 'c.ground.setEnabled(true)'],
  ['no shadow on the ground', 'c.ground.receiveShadows = false', 'c.ground.receiveShadows = true'],
  ['no shadows', 'c.scene.shadowsEnabled = false', 'c.scene.shadowsEnabled = true'],
  ['no hidden board bottom', 'c.bottom.setEnabled(false)', 'c.bottom.setEnabled(true)'],
  ['a quarter of the pixels', 'c.engine.setHardwareScalingLevel(2)', 'c.engine.setHardwareScalingLevel(1)'],
  ['only the view cube', 'c.drawn.forEach((m) => m.setEnabled(false))', 'c.drawn.forEach((m) => m.setEnabled(true))'],
  ['a plane filling the view', 'c.wall(true); c.ground.setEnabled(false)', 'c.wall(false); c.ground.setEnabled(true)'],
  ['the ground behind it', 'c.wall(true)', 'c.wall(false)'],
];

function print(title, result, n) {
  console.log(`${title} at ${result.size}, ${result.samples}× MSAA, fastest / median of ${n * 3} frames:`);
  for (const [name, fastest, med] of result.rows) console.log(`  ${name.padEnd(26)} ${fastest.toFixed(0).padStart(5)} / ${med.toFixed(0).padStart(5)} ms`);
}

let session = await openBoardSession({ viewport: VIEWPORT });
try {
  print('frame cost of the 3D view', await frameCosts(session, VARIANTS, rounds), rounds);
} finally {
  await session.close();
}

// The engine asks for an antialiased canvas; this page is given one without.
const NO_MSAA = `(() => {
  const getContext = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (type, attributes) {
    return getContext.call(this, type, type.startsWith('webgl') ? { ...attributes, antialias: false } : attributes);
  };
})();`;
session = await openBoardSession({ viewport: VIEWPORT, initScript: NO_MSAA });
try {
  print('the same view on a canvas without multisampling', await frameCosts(session, VARIANTS.slice(0, 1), rounds), rounds);
} finally {
  await session.close();
}
