// What a hostile project can put under a file's name: a FIFO without a
// writer (a plain read waits for ever), a link to /dev/zero (a plain read
// never ends) and a folder. The program must refuse each without reading.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { BRIXEL, run } from './run.mjs';

export const SPECIAL_FILES = [
  ['a FIFO', (p) => assertMade(spawnSync('mkfifo', [p]))],
  ['a /dev/zero link', (p) => fs.symlinkSync('/dev/zero', p)],
  ['a folder', (p) => fs.mkdirSync(p)],
];

function assertMade(r) {
  if (r.status !== 0) throw new Error(`mkfifo failed: ${r.stderr}`);
}

// Puts the special file in place of whatever is at p.
export function plantSpecial(plant, p) {
  fs.rmSync(p, { recursive: true, force: true });
  fs.mkdirSync(path.dirname(p), { recursive: true });
  plant(p);
}

// The most address space a one-shot command may take here: reading
// /dev/zero whole runs out of it long before a gigabyte.
export const ADDRESS_SPACE_CAP = 512 * 1024 * 1024;

// brixel under that cap, killed if it has not ended in a generous while,
// so a hang fails the test instead of stalling the suite.
export function boundedBrixel(args, opts = {}) {
  return run('prlimit', [`--as=${ADDRESS_SPACE_CAP}`, '--', BRIXEL, ...args], { timeoutMs: 30000, ...opts });
}
