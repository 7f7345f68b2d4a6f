// `brixel export` with the example board's real bun and tsci, on copies of
// the board, in a network namespace that has only loopback: these formats
// need nothing from the network.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { EXAMPLE, brixel, isolatedEnv, stopAll } from '../helpers/run.mjs';
import { enterLoopbackNetns, exampleProject } from '../helpers/start.mjs';

enterLoopbackNetns(import.meta.url);

const cleanup = [];
after(async () => {
  await stopAll();
  for (const dir of cleanup) fs.rmSync(dir, { recursive: true, force: true });
});

async function exportCopy(format) {
  const env = isolatedEnv();
  const dir = exampleProject(env);
  cleanup.push(env.HOME, env.TMPDIR, path.dirname(dir));
  const r = await brixel(['export', '--project', dir, '--format', format], { env, timeoutMs: 280000 });
  return { r, dir: fs.realpathSync(dir) };
}

test('kicad-pcb and readable-netlist from the real tsci', { timeout: 300000 }, async () => {
  assert.ok(fs.existsSync(path.join(EXAMPLE, 'node_modules', '.bin', 'tsci')), 'run scripts/setup first');
  const [pcb, netlist] = await Promise.all([exportCopy('kicad-pcb'), exportCopy('readable-netlist')]);

  for (const [{ r, dir }, tsciName, file] of [[pcb, 'kicad_pcb', 'soic-blinker.kicad_pcb'],
    [netlist, 'readable-netlist', 'soic-blinker.netlist.txt']]) {
    assert.equal(r.status, 0, r.stdout + r.stderr);
    const out = path.join(dir, file);
    assert.ok(r.stdout.startsWith(`OK: exporting ${tsciName} (${out}) from lib/index.tsx\n`), r.stdout);
    assert.match(r.stdout + r.stderr, /Exported to __brixel_export\./, 'tsci\'s own lines are streamed');
    const kb = Math.floor(fs.statSync(out).size / 1024);
    assert.ok(r.stdout.endsWith(`OK: wrote ${out} (${kb} KB)\n`), r.stdout);
    assert.ok(!r.stdout.includes('\r') && !r.stderr.includes('\r'));
    assert.ok(!fs.readdirSync(dir).some((n) => n.startsWith('__brixel_export.')), 'the temporary file was moved');
  }
  assert.match(fs.readFileSync(path.join(pcb.dir, 'soic-blinker.kicad_pcb'), 'utf8'), /^\(kicad_pcb\n/);
  const text = fs.readFileSync(path.join(netlist.dir, 'soic-blinker.netlist.txt'), 'utf8');
  for (const line of [' - U1: ATTINY85-20SU, soic8', 'NET: VCC', 'NET: GND']) assert.ok(text.includes(line), text);
});
