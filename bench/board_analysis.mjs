// Times `brixel lint` and `brixel walkthrough-gen` on generated boards of 5,
// 500 and 4,000 components. The 5- and 500-component boards fix a straight
// line (start-up cost plus a cost per component); the 4,000-component board is
// printed as a ratio to that line's extrapolation, so 1.0 means linear.
//   node bench/board_analysis.mjs [runs]
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { BRIXEL, tempDir } from '../tests/helpers/run.mjs';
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
} finally {
  for (const dir of scratch) fs.rmSync(dir, { recursive: true, force: true });
}
