// A stand-in for the page's global scope, so that snippets sent through the
// evaluation queue can run in the test process the way the page runs them:
// `window` is the global object, and every name of the page's contract
// (componentMap, viewer, measureBetween, ...), `Velk3DViewer` and `document`
// are reachable by bare name. Tests fill in what a snippet needs and call
// reset() after.
import { CONTRACT } from '../../src/assets/page/contract.js';

const NAMES = [...CONTRACT.map((row) => row.name), 'Velk3DViewer', 'document'];

export function pageWorld(globals) {
  reset();
  globalThis.window = globalThis;
  Object.assign(globalThis, globals);
}

export function reset() {
  for (const name of NAMES) delete globalThis[name];
  delete globalThis.window;
}

// Minimal Babylon-like vector and meshes with world bounding boxes.
export class Vector3 {
  constructor(x, y, z) { Object.assign(this, { x, y, z }); }
}

export function boxMesh(min, max) {
  const v = (a) => ({ x: a[0], y: a[1], z: a[2] });
  const centre = min.map((m, i) => (m + max[i]) / 2);
  return {
    computed: 0,
    computeWorldMatrix() { this.computed++; },
    getBoundingInfo: () => ({ boundingBox: { centerWorld: v(centre), minimumWorld: v(min), maximumWorld: v(max) } }),
  };
}

// document.getElementById over a table of stand-in elements.
export function documentWith(elements) {
  return { getElementById: (id) => elements[id] || null };
}

// Runs `brixel <args> --port <server>` while a scripted page answers each job
// by running its snippet in the stand-in scope (set up from `world` unless
// it is null); resolves with the run and the jobs the page received.
export async function brixelWithPage(server, world, args) {
  const { ScriptedPage } = await import('./scripted_page.mjs');
  const { brixel } = await import('./run.mjs');
  if (world) pageWorld(world);
  const page = new ScriptedPage(server.url).start();
  try {
    const r = await brixel([...args, '--port', String(server.port)]);
    return { ...r, jobs: page.jobs };
  } finally {
    await page.stop();
  }
}
