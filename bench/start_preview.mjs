// Times a preview of the example board on its real toolchain: from running
// `brixel start` to "OK: tsci dev is ready", and one POST /rerun until its
// build has written a new 3d.glb. Runs in a loopback-only network namespace.
//   node bench/start_preview.mjs [runs]
import fs from 'node:fs';
import path from 'node:path';
import { EXAMPLE, brixel, brixelProcess, freePort, readToken, sleep, stopAll } from '../tests/helpers/run.mjs';
import { enterLoopbackNetns, exampleProject, pidLockPath, processesMentioning, startEnv } from '../tests/helpers/start.mjs';

enterLoopbackNetns(import.meta.url);

if (!fs.existsSync(path.join(EXAMPLE, 'node_modules/.bin/tsci'))) {
  console.error('start preview: the example board has no node_modules; run scripts/setup');
  process.exit(1);
}

const runs = Number(process.argv[2] || 3);
const env = startEnv();
const dir = exampleProject(env);
const seconds = (ms) => `${(ms / 1000).toFixed(2)} s`;

async function startOnce() {
  const port = await freePort();
  const tsci = await freePort();
  const t0 = performance.now();
  const child = brixelProcess(['start', dir, '--port', String(port), '--tsci-port', String(tsci), '--no-open', '--no-auto-quote'], { env });
  await child.waitFor(/OK: tsci dev is ready\n/, 120000);
  const ready = performance.now() - t0;
  await child.waitFor(/brixel listening on /, 30000);
  return { child, port, ready };
}

async function stop({ child, port }) {
  await brixel(['stop', '--port', String(port)], { env });
  await child.exited;
  fs.rmSync(pidLockPath(port), { force: true });
}

try {
  const readies = [];
  let last;
  for (let i = 0; i < runs; i++) {
    const run = await startOnce();
    readies.push(run.ready);
    if (i < runs - 1) await stop(run);
    else last = run;
  }
  readies.sort((a, b) => a - b);
  console.log(`start to "tsci dev is ready": median ${seconds(readies[Math.floor(readies.length / 2)])}, `
    + `min ${seconds(readies[0])}, max ${seconds(readies.at(-1))} over ${runs} runs`);

  const glb = path.join(dir, 'dist/lib/index/3d.glb');
  const before = fs.existsSync(glb) ? fs.statSync(glb).mtimeMs : 0;
  const building = () => processesMentioning(path.join(dir, 'node_modules/.bin/tsci')).some(([, a]) => a.includes('build'));
  const t0 = performance.now();
  const r = await fetch(`http://127.0.0.1:${last.port}/rerun`, { method: 'POST', body: '', headers: { 'X-Brixel-Token': readToken(last.port) } });
  if (r.status !== 204) throw new Error(`/rerun answered ${r.status}`);
  const answered = performance.now() - t0;
  while (!(fs.existsSync(glb) && fs.statSync(glb).mtimeMs > before && !building())) {
    if (performance.now() - t0 > 300000) throw new Error('no new 3d.glb within 300 s');
    await sleep(100);
  }
  console.log(`one /rerun: answered in ${(answered).toFixed(0)} ms, new 3d.glb after ${seconds(performance.now() - t0)}`);
  await stop(last);
} finally {
  await stopAll();
  fs.rmSync(path.dirname(dir), { recursive: true, force: true });
}
