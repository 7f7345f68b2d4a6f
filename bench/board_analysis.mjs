// Times `brixel lint` and `brixel walkthrough-gen` on generated boards of 5,
// 500 and 4,000 components. The 5- and 500-component boards fix a straight
// line (start-up cost plus a cost per component); the 4,000-component board is
// printed as a ratio to that line's extrapolation, so 1.0 means linear. Then
// the peak resident size of `lint` on a circuit.json of tiny elements just
// under the 256 MiB size cap, against a 1 GB goal, and of every reader of a
// project's JSON (lint, walkthrough-gen, start's walkthrough check and the
// server's /state) on crafted files of each kind at that size, against a
// 300 MB goal. A run that passes 3 GB is stopped and shown as such.
//   node bench/board_analysis.mjs [runs] [crafted]
// "crafted" prints only the crafted files' figures. BRIXEL_BIN and BRIXEL_TEST_SERVER_BIN name other builds to measure.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { BRIXEL, ROOT, freePort, tempDir } from '../tests/helpers/run.mjs';
import { standInProject, startEnv } from '../tests/helpers/start.mjs';
import { plantLongKeys, plantTinyElements } from '../tests/helpers/special_files.mjs';
import { TEST_SERVER, startTestServer } from '../tests/helpers/test_server.mjs';
import { boardCircuit } from './support/board_circuit.mjs';

const runs = Number(process.argv[2] || 3);
const SIZES = [5, 500, 4000];
const TARGET_S = 10; // for the 4,000-component board

const scratch = [];
function project(count, options) {
  const dir = tempDir('brixel-bench-board-');
  scratch.push(dir);
  const elements = boardCircuit(count, options);
  fs.mkdirSync(path.join(dir, 'dist/lib/index'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'dist/lib/index/circuit.json'), JSON.stringify(elements, null, 2));
  fs.writeFileSync(path.join(dir, 'package.json'), '{"name": "bench-board"}');
  const bytes = fs.statSync(path.join(dir, 'dist/lib/index/circuit.json')).size;
  return { dir, count, bytes, elements: elements.length };
}

// Median wall time of one command in seconds; `ok` judges its exit status.
function timed(args, ok) {
  const times = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    const r = spawnSync(BRIXEL, args, { encoding: 'utf8', maxBuffer: 1 << 30 });
    times.push((performance.now() - t0) / 1000);
    if (!ok(r.status)) throw new Error(`brixel ${args.join(' ')} exited ${r.status}:\n${r.stderr.slice(0, 2000)}`);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

const COMMANDS = {
  lint: (dir) => ['lint', '--project', dir, '--quiet'],
  'walkthrough-gen': (dir) => ['walkthrough-gen', '--project', dir],
};

const MEMORY_GOAL_MB = 1000;

const CEILING_KB = 3 * 1024 * 1024;

// The peak resident size of a running process in kB (the kernel's
// high-water mark, sampled every 10 ms); past the ceiling it is killed, so a
// reader that holds a file whole cannot take the machine with it.
function watchResident(pid) {
  const watch = { peakKb: 0, stopped: false };
  const sample = () => {
    try {
      const hwm = /VmHWM:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
      if (hwm) watch.peakKb = Math.max(watch.peakKb, Number(hwm[1]));
    } catch {}
    if (watch.peakKb > CEILING_KB && !watch.stopped) {
      watch.stopped = true;
      try { process.kill(pid, 'SIGKILL'); } catch {}
    }
  };
  const timer = setInterval(sample, 10);
  watch.end = () => {
    sample();
    clearInterval(timer);
    return watch.peakKb / 1024;
  };
  return watch;
}

// One run: its exit status, wall time in seconds and peak resident size in MB.
function peakResident(args, env) {
  return new Promise((resolve, reject) => {
    const t0 = performance.now();
    const child = spawn(BRIXEL, args, { stdio: ['ignore', 'pipe', 'pipe'], env: env || process.env });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => { stderr += d; });
    const watch = watchResident(child.pid);
    child.on('error', reject);
    child.on('exit', (status, signal) => {
      const peak = watch.end();
      resolve({ status, signal, stopped: watch.stopped, seconds: (performance.now() - t0) / 1000, mb: peak, stdout, stderr });
    });
  });
}

const mb = (bytes) => `${(bytes / 1e6).toFixed(1)} MB`;
const secs = (s) => `${s.toFixed(3)} s`;

// A project with the stand-in tsci and a real built board, its named file
// replaced by a crafted one.
function craftedProject(env, plant) {
  const dir = standInProject(env);
  scratch.push(path.dirname(dir));
  fs.cpSync(path.join(ROOT, 'tests/fixtures/soic-blinker/dist'), path.join(dir, 'dist'), { recursive: true });
  plant(dir);
  return dir;
}

// `brixel start` until it serves (its walkthrough check is done by then),
// stopped with Ctrl-C.
async function startResident(dir, env) {
  const t0 = performance.now();
  const port = await freePort();
  const child = spawn(BRIXEL, ['start', dir, '--port', String(port), '--tsci-port', String(await freePort()),
    '--no-open', '--no-auto-quote'], { stdio: ['ignore', 'pipe', 'pipe'], env });
  let output = '';
  const watch = watchResident(child.pid);
  const ended = new Promise((resolve) => child.on('exit', (status, signal) => resolve({ status, signal })));
  const listening = new Promise((resolve) => {
    const seen = (d) => {
      output += d;
      if (/brixel listening on /.test(output)) resolve(true);
    };
    child.stdout.on('data', seen);
    child.stderr.on('data', seen);
  });
  const served = await Promise.race([listening, ended.then(() => false),
    new Promise((resolve) => setTimeout(() => resolve(false), 300000))]);
  const seconds = (performance.now() - t0) / 1000;
  const peak = watch.end();
  try { process.kill(child.pid, 'SIGINT'); } catch {}
  const how = await ended;
  return { served, stopped: watch.stopped, how, seconds, mb: peak, output };
}

// The test server over the project, four /state calls at once while the
// style sheet is fetched every 20 ms: the calls' time, the longest wait for
// the style sheet meanwhile, and the server's peak resident size.
async function stateResident(dir) {
  const server = await startTestServer(dir);
  const watch = watchResident(server.proc.pid);
  const headers = { 'X-Brixel-Token': server.token };
  const t0 = performance.now();
  let done = false;
  let longestCss = 0;
  const css = (async () => {
    while (!done && !watch.stopped) {
      const c0 = performance.now();
      try { await (await fetch(`${server.url}/velk.css`)).arrayBuffer(); } catch { break; }
      longestCss = Math.max(longestCss, performance.now() - c0);
      await new Promise((r) => setTimeout(r, 20));
    }
  })();
  const names = await Promise.all([0, 1, 2, 3].map(async () => {
    try {
      const reply = await fetch(`${server.url}/state`, { headers });
      return (await reply.json()).project_name;
    } catch {
      return null;
    }
  }));
  const seconds = (performance.now() - t0) / 1000;
  done = true;
  await css;
  const peak = watch.end();
  await server.stop();
  return { names, stopped: watch.stopped, seconds, longestCss, mb: peak };
}

const CRAFTED_GOAL_MB = 300;

// Files a MiB short of the size cap: a package.json (and a
// tscircuit.config.json) of `{}` elements, a walkthrough.json of a great
// many steps that name a part, and a circuit.json of one element whose
// "center" holds about two million keys of 125 bytes.
async function craftedFiles() {
  const env = startEnv();
  const steps = { focus: { kind: 'component', name: 'U1' }, highlight: ['U1'] };
  const kinds = [
    ['package.json of {} elements', (dir) => plantTinyElements(path.join(dir, 'package.json'), {}),
      ['walkthrough-gen', 'start', '/state']],
    ['tscircuit.config.json of {} elements',
      (dir) => plantTinyElements(path.join(dir, 'tscircuit.config.json'), {}), ['/state']],
    ['walkthrough.json of steps', (dir) => plantTinyElements(path.join(dir, 'walkthrough.json'), steps, undefined, {
      head: '{"_meta":{"project_name":"stand-in-board","circuit_json_sha256":"0"},"steps":[', tail: ']}',
    }), ['start']],
    ['circuit.json of ~2 million long keys', (dir) => plantLongKeys(path.join(dir, 'dist/lib/index/circuit.json')),
      ['lint', 'walkthrough-gen', 'start']],
  ];
  console.log(`every reader of a project's JSON on crafted files just under the 256 MiB size cap `
    + `(goal: under ${CRAFTED_GOAL_MB} MB each; server ${TEST_SERVER}):`);
  const stopped = (r) => (r.stopped ? `over ${CEILING_KB / 1024} MB, stopped` : `${r.mb.toFixed(0).padStart(4)} MB`);
  const goal = (r) => (r.stopped ? '' : ` (${(r.mb / CRAFTED_GOAL_MB).toFixed(2)} × the goal)`);
  for (const [label, plant, readers] of kinds) {
    const dir = craftedProject(env, plant);
    console.log(`  ${label}:`);
    for (const reader of readers) {
      let line;
      if (reader === '/state') {
        const r = await stateResident(dir);
        line = `${stopped(r)}${goal(r)}, 4 calls at once in ${secs(r.seconds)}, `
          + `the style sheet's longest wait meanwhile ${(r.longestCss / 1000).toFixed(3)} s, names ${JSON.stringify(r.names)}`;
      } else if (reader === 'start') {
        const r = await startResident(dir, env);
        const walkthrough = r.output.split('\n').filter((l) => l.startsWith('[walkthrough]')).map((l) => l.slice(14, 60));
        line = `${stopped(r)}${goal(r)}, ${secs(r.seconds)} to serve, `
          + `${r.served ? 'served' : `did not serve (${JSON.stringify(r.how)})`}; ${JSON.stringify(walkthrough)}`;
      } else {
        const args = reader === 'lint' ? ['lint', '--project', dir, '--quiet'] : ['walkthrough-gen', '--project', dir, '--dry-run'];
        const r = await peakResident(args, env);
        const said = (r.stderr.split('\n').find((l) => l.startsWith('ERROR:')) || '').replace(dir, '<project>');
        line = `${stopped(r)}${goal(r)}, ${secs(r.seconds)}, exit ${r.signal || r.status}${said ? `: ${said}` : ''}`;
      }
      console.log(`    ${reader.padEnd(16)} ${line}`);
    }
    fs.rmSync(path.dirname(dir), { recursive: true, force: true });
  }
}

// The timings on generated boards, then lint on tiny elements.
async function boardsAndTinyElements() {
  const boards = SIZES.map((n) => project(n));
  console.log(`board analysis on generated boards, median of ${runs} runs (${BRIXEL})`);
  for (const [name, command] of Object.entries(COMMANDS)) {
    const t = boards.map((b) => timed(command(b.dir), (s) => s === 0));
    const [small, mid, big] = boards;
    const perComponent = (t[1] - t[0]) / (mid.count - small.count);
    const line = t[0] + perComponent * (big.count - small.count);
    console.log(`${name}:`);
    boards.forEach((b, i) => {
      let note = '';
      if (i === 0) note = 'start-up reference';
      if (i === 1) note = `${(perComponent * 1000).toFixed(3)} ms per component over the 5-component board`;
      if (i === 2) {
        note = `${(t[i] / line).toFixed(2)} × the linear extrapolation (${secs(line)}); `
          + `${(t[i] / TARGET_S).toFixed(2)} × the ${TARGET_S} s target`;
      }
      console.log(`  ${String(b.count).padStart(5)} components  ${mb(b.bytes).padStart(8)}  `
        + `${String(b.elements).padStart(7)} elements  ${secs(t[i]).padStart(9)}  ${note}`);
    });
  }

  // Parts without schematic coordinates all land at the origin: every pair of
  // symbols overlaps, and lint reports the board as failed.
  const stacked = project(4000, { stacked: true });
  const t = timed(COMMANDS.lint(stacked.dir), (s) => s === 1);
  console.log(`lint, ${stacked.count} components with every schematic symbol at the origin: ${secs(t)} `
    + `(${(t / TARGET_S).toFixed(2)} × the ${TARGET_S} s target)`);

  // Tiny elements up to the size cap: of a type no check reads (passed over
  // as they are read), and of one lint counts (held up to the bound on
  // values, then refused).
  console.log('lint on a circuit.json of tiny elements just under the 256 MiB size cap:');
  for (const [label, element] of [
    ['pcb_via, which no check reads', { type: 'pcb_via' }],
    ['pcb_trace, counted by lint', { type: 'pcb_trace' }],
  ]) {
    const dir = tempDir('brixel-bench-tiny-');
    scratch.push(dir);
    const file = path.join(dir, 'dist/lib/index/circuit.json');
    plantTinyElements(file, element);
    const r = await peakResident(['lint', '--project', dir, '--quiet']);
    const outcome = { 0: 'passes', 1: /more than \d+ values/.test(r.stderr) ? 'refused at the bound' : 'fails' }[r.status];
    if (!outcome) throw new Error(`lint on ${label} exited ${r.status}:\n${r.stderr.slice(0, 2000)}`);
    console.log(`  ${label.padEnd(30)} ${mb(fs.statSync(file).size).padStart(9)}  peak resident `
      + `${r.mb.toFixed(0).padStart(4)} MB (${(r.mb / MEMORY_GOAL_MB).toFixed(2)} × the ${MEMORY_GOAL_MB} MB goal), `
      + `${secs(r.seconds)}, ${outcome}`);
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

try {
  if (process.argv[3] !== 'crafted') await boardsAndTinyElements();
  await craftedFiles();
} finally {
  for (const dir of scratch) fs.rmSync(dir, { recursive: true, force: true });
}
