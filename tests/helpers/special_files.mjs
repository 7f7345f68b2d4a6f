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

// brixel under that cap (or `addressSpace`), killed if it has not ended in a
// generous while, so a hang fails the test instead of stalling the suite.
export function boundedBrixel(args, { addressSpace = ADDRESS_SPACE_CAP, ...opts } = {}) {
  return run('prlimit', [`--as=${addressSpace}`, '--', BRIXEL, ...args], { timeoutMs: 30000, ...opts });
}

// The most a project file may hold to be read at all.
export const MAX_FILE_BYTES = 256 * 1024 * 1024;

// A JSON array of copies of `element` a MiB short of that bound: a file of
// small elements, which a whole parse holds many times over in memory.
// `head` and `tail` put the array inside a document.
export function plantTinyElements(p, element, bytes = MAX_FILE_BYTES - (1 << 20), { head = '[', tail = ']' } = {}) {
  const one = JSON.stringify(element);
  plantRepeated(p, () => one, bytes, head, tail);
}

// One element of `type` whose "center" holds as many keys of about 125 bytes
// as fit a MiB short of the bound: few values, a great deal of key text.
export function plantLongKeys(p, type = 'pcb_trace', bytes = MAX_FILE_BYTES - (1 << 20)) {
  const pad = 'k'.repeat(112);
  let n = 0;
  plantRepeated(p, () => `"${pad}${String(n++).padStart(9, '0')}":0`, bytes, `[{"type":"${type}","center":{`, '}}]');
}

// head, then items from `next` joined by commas up to `bytes`, then tail.
function plantRepeated(p, next, bytes, head, tail) {
  fs.mkdirSync(path.dirname(p), { recursive: true });
  const fd = fs.openSync(p, 'w');
  try {
    let written = fs.writeSync(fd, head);
    for (;;) {
      let chunk = '';
      while (chunk.length < (1 << 20)) chunk += `${next()},`;
      if (written + chunk.length + (1 << 10) + tail.length >= bytes) break;
      written += fs.writeSync(fd, chunk);
    }
    fs.writeSync(fd, `${next()}${tail}`);
  } finally {
    fs.closeSync(fd);
  }
}
