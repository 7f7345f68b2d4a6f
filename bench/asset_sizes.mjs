// Prints the size of every embedded browser file, raw and gzip-compressed.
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

let total = 0;
console.log('embedded file                      bytes      gzip');
for (const file of files(root)) {
  const data = fs.readFileSync(file);
  total += data.length;
  const gz = zlib.gzipSync(data, { level: 9 }).length;
  console.log(`${path.relative(root, file).padEnd(30)} ${String(data.length).padStart(10)} ${String(gz).padStart(9)}`);
}
console.log(`${'total'.padEnd(30)} ${String(total).padStart(10)}`);
