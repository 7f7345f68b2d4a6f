// Prints the size of every embedded browser file: raw, gzip-compressed at
// level 9, and the copy the build compressed for clients that take gzip
// (under gzip/), with the viewer script's figures against its 2.5 MB target.
//   node bench/asset_sizes.mjs [build/assets]
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

const root = path.resolve(process.argv[2] || 'build/assets');
if (!fs.existsSync(root)) {
  console.error(`asset sizes: ${root} not built yet (make build)`);
  process.exit(1);
}

function* files(dir) {
  for (const e of fs.readdirSync(dir, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) yield* files(p);
    else yield p;
  }
}

const precompressed = path.join(root, 'gzip');
let total = 0;
console.log('embedded file                      bytes      gzip    served gzip');
for (const file of files(root)) {
  const name = path.relative(root, file);
  if (name.startsWith('gzip/')) continue;
  const data = fs.readFileSync(file);
  total += data.length;
  const gz = zlib.gzipSync(data, { level: 9 }).length;
  const copy = path.join(precompressed, name);
  const served = fs.existsSync(copy) ? String(fs.statSync(copy).size) : '-';
  console.log(`${name.padEnd(30)} ${String(data.length).padStart(10)} ${String(gz).padStart(9)} ${served.padStart(14)}`);
}
console.log(`${'total'.padEnd(30)} ${String(total).padStart(10)}`);

const viewer = fs.readFileSync(path.join(root, 'js/velk-3d-viewer.min.js'));
const target = 2.5e6;
console.log(`viewer script: ${(viewer.length / 1e6).toFixed(2)} MB raw (${(viewer.length / target).toFixed(2)} × the 2.5 MB target), `
  + `${(zlib.gzipSync(viewer, { level: 9 }).length / 1e3).toFixed(0)} KB gzipped`);
