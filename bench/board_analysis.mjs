// Times `brixel lint` and `brixel walkthrough-gen` on generated boards of 5,
// 500 and 4,000 components. The 5- and 500-component boards fix a straight
// line (start-up cost plus a cost per component); the 4,000-component board is
// printed as a ratio to that line's extrapolation, so 1.0 means linear. Then
// the peak resident size of `lint` on a circuit.json of tiny elements just
// under the 256 MiB size cap, against a 1 GB goal.
//   node bench/board_analysis.mjs [runs]
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { BRIXEL, tempDir } from '../tests/helpers/run.mjs';
import { plantTinyElements } from '../tests/helpers/special_files.mjs';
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

// One run: its exit status, wall time in seconds and peak resident size in
// MB (the kernel's high-water mark, sampled until the process ends).
function peakResident(args) {
  return new Promise((resolve, reject) => {
    const t0 = performance.now();
    const child = spawn(BRIXEL, args, { stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (d) => { stderr += d; });
    let peakKb = 0;
    const sample = () => {
      try {
        const hwm = /VmHWM:\s+(\d+)/.exec(fs.readFileSync(`/proc/${child.pid}/status`, 'utf8'));
        if (hwm) peakKb = Math.max(peakKb, Number(hwm[1]));
      } catch {}
    };
    const timer = setInterval(sample, 10);
    child.on('error', reject);
    child.on('exit', (status) => {
      clearInterval(timer);
      resolve({ status, seconds: (performance.now() - t0) / 1000, mb: peakKb / 1024, stderr });
    });
  });
}

const mb = (bytes) => `${(bytes / 1e6).toFixed(1)} MB`;
const secs = (s) => `${s.toFixed(3)} s`;

try {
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
} finally {
  for (const dir of scratch) fs.rmSync(dir, { recursive: true, force: true });
}
