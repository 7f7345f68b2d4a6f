// What each part of the 3D view's look costs per frame: the board's view is
// drawn with one part left out at a time (the skybox, the ground, the
// ground's shadows, all shadows, three quarters of the pixels) and each
// frame is timed to the end of its drawing (a one-pixel read waits for it),
// the camera turning a little between frames as in an orbit. The variants
// take turns over several rounds; each prints its fastest and its median
// frame, since other work on the machine only ever adds time.
//   node bench/frame_cost.mjs [rounds]
import { openBoardSession } from '../tests/helpers/page_checks.mjs';
import { sleep } from '../tests/helpers/run.mjs';

const rounds = Number(process.argv[2] || 6);
const session = await openBoardSession({ viewport: { width: 1280, height: 800 } });
try {
  await sleep(2000);
  const result = await session.page.evaluate(async (n) => {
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
    const sky = scene.getMeshByName('BackgroundSkybox');
    const ground = scene.getMeshByName('shadowGround');
    const variants = {
      'as drawn': [() => {}, () => {}],
      'no skybox': [() => sky.setEnabled(false), () => sky.setEnabled(true)],
      'no ground': [() => ground.setEnabled(false), () => ground.setEnabled(true)],
      'no shadow on the ground': [() => { ground.receiveShadows = false; }, () => { ground.receiveShadows = true; }],
      'no shadows': [() => { scene.shadowsEnabled = false; }, () => { scene.shadowsEnabled = true; }],
      'a quarter of the pixels': [() => engine.setHardwareScalingLevel(2), () => engine.setHardwareScalingLevel(1)],
    };
    const times = Object.fromEntries(Object.keys(variants).map((k) => [k, []]));
    for (let round = 0; round < n; round++) {
      for (const [name, [on, off]] of Object.entries(variants)) {
        on();
        frame();
        await scene.whenReadyAsync(); // a changed material compiles first
        frame();
        for (let i = 0; i < 3; i++) {
          const t0 = performance.now();
          frame();
          times[name].push(performance.now() - t0);
        }
        off();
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
  }, rounds);
  console.log(`frame cost of the 3D view at ${result.size}, ${result.samples}× MSAA, fastest / median of ${rounds * 3} frames:`);
  for (const [name, fastest, med] of result.rows) console.log(`  ${name.padEnd(24)} ${fastest.toFixed(0).padStart(5)} / ${med.toFixed(0).padStart(5)} ms`);
} finally {
  await session.close();
}
