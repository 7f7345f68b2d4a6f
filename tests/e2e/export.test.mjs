// `brixel export` against a tsci stand-in run by node posing as bun: where
// the file lands, what tsci is asked, its streamed output, and every failure.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { brixel, isolatedEnv, stopAll, tempDir } from '../helpers/run.mjs';
import { linkBun, readJsonLines } from '../helpers/start.mjs';

const cleanup = [];
after(async () => {
  await stopAll();
  for (const dir of cleanup) fs.rmSync(dir, { recursive: true, force: true });
});

const GERBER_HINT = 'Hint: tsci\'s bom.csv / pick_and_place.csv inside the zip are stubs — splice real BOM/CPL ' +
  'before a JLCPCB assembly upload (see SKILL.md)\n';

// The project's tsci: records how it was run, prints a CRLF line on each
// stream (and the bytes of $EXPORT_OUT and $EXPORT_ERR, in base64, after
// them), writes $EXPORT_SIZE bytes where tsci would put --output (against
// the entry's folder) unless EXPORT_WRITE=0, and exits $EXPORT_EXIT.
const TSCI = `
const fs = require('node:fs');
const path = require('node:path');
const args = process.argv.slice(1);
fs.appendFileSync(process.env.EXPORT_LOG, JSON.stringify({ args, cwd: process.cwd() }) + '\\n');
process.stdout.write('tsci export ' + args[2] + '\\r\\n');
process.stderr.write('routing warning\\r\\n');
process.stdout.write(Buffer.from(process.env.EXPORT_OUT || '', 'base64'));
process.stderr.write(Buffer.from(process.env.EXPORT_ERR || '', 'base64'));
const target = path.resolve(process.cwd(), path.dirname(args[2]), args[args.indexOf('--output') + 1]);
if (process.env.EXPORT_WRITE !== '0') fs.writeFileSync(target, 'x'.repeat(Number(process.env.EXPORT_SIZE || 1500)));
process.exitCode = Number(process.env.EXPORT_EXIT || 0);
`;

function env(extra = {}) {
  const e = isolatedEnv(extra);
  cleanup.push(e.HOME, e.TMPDIR);
  e.EXPORT_LOG = path.join(e.TMPDIR, 'export.jsonl');
  linkBun(e, process.execPath);
  return e;
}

function project({ pkg = { name: 'soic-blinker' }, config, entry = 'lib/index.tsx', tsci = true } = {}) {
  const dir = fs.realpathSync(tempDir('brixel-export-'));
  cleanup.push(dir);
  if (pkg) fs.writeFileSync(path.join(dir, 'package.json'), JSON.stringify(pkg));
  if (config) fs.writeFileSync(path.join(dir, 'tscircuit.config.json'), JSON.stringify(config));
  fs.mkdirSync(path.dirname(path.join(dir, entry)), { recursive: true });
  fs.writeFileSync(path.join(dir, entry), 'export default () => <board width="10mm" height="10mm" />\n');
  if (tsci) {
    fs.mkdirSync(path.join(dir, 'node_modules', '.bin'), { recursive: true });
    fs.writeFileSync(path.join(dir, 'node_modules', '.bin', 'tsci'), TSCI);
  }
  return dir;
}

test('exports into <project>/<name>.<ext>, streaming tsci and moving its file', async () => {
  const e = env();
  const dir = project();
  const out = path.join(dir, 'soic-blinker.kicad.zip');
  const r = await brixel(['export', '--project', dir, '--format', 'kicad-zip'], { env: e });
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout,
    `OK: exporting kicad_zip (${out}) from lib/index.tsx\n` +
    'tsci export lib/index.tsx\n' +
    `OK: wrote ${out} (1 KB)\n`);
  assert.equal(r.stderr, 'routing warning\n');
  assert.deepEqual(readJsonLines(e.EXPORT_LOG), [{
    args: [path.join(dir, 'node_modules/.bin/tsci'), 'export', 'lib/index.tsx', '--format', 'kicad_zip',
      '--output', '../__brixel_export.kicad.zip'],
    cwd: dir,
  }]);
  assert.equal(fs.statSync(out).size, 1500);
  assert.ok(!fs.existsSync(path.join(dir, '__brixel_export.kicad.zip')));
});

// What a project's code prints during the export reaches the user's
// terminal: sequences that write the clipboard, retitle the window or clear
// the screen are shown, the build's text and colours pass.
test('tsci\'s control sequences are shown on both streams, its text and colours kept', async () => {
  const b64 = (bytes) => Buffer.from(bytes).toString('base64');
  const e = env({
    EXPORT_OUT: b64('\x1b]52;c;cm0gLXJmIH4=\x07copied\n\x1b]0;owned\x1b\\title\n' +
      '  Circuits  \x1b[32m1 passed\x1b[39m\t\u2713 Done \u2014 \u00b5\n'),
    EXPORT_ERR: b64(Buffer.concat([Buffer.from('csi \u009b2J utf-8\n'), Buffer.from([0x9b, 0x32, 0x4a, 0x0a]),
      Buffer.from('\x1b[2J\x1b[Hclear\r\n')])),
  });
  const r = await brixel(['export', '--project', project(), '--format', 'gerbers'], { env: e });
  assert.equal(r.status, 0, r.stderr);
  // Between our "exporting" line and our "wrote" line: tsci's own.
  assert.deepEqual(r.stdout.split('\n').slice(1, -2), [
    'tsci export lib/index.tsx',
    '\\x1B]52;c;cm0gLXJmIH4=\\x07copied',
    '\\x1B]0;owned\\x1B\\title',
    '  Circuits  \x1b[32m1 passed\x1b[39m\t\u2713 Done \u2014 \u00b5',
  ]);
  // The raw C1 byte is no UTF-8: that line is dropped, as any such line.
  assert.equal(r.stderr, 'routing warning\ncsi \\x9B2J utf-8\n\\x1B[2J\\x1B[Hclear\n' + GERBER_HINT);
});

test('each format: tsci name, extension, and the BOM/CPL hint for gerbers only', async () => {
  const cases = [
    ['kicad-zip', 'kicad_zip', 'kicad.zip'],
    ['kicad-pcb', 'kicad_pcb', 'kicad_pcb'],
    ['gerbers', 'gerbers', 'gerbers.zip'],
    ['step', 'step', 'step'],
    ['readable-netlist', 'readable-netlist', 'netlist.txt'],
  ];
  const e = env({ EXPORT_SIZE: '900' });
  const dir = project();
  for (const [format, tsciName, ext] of cases) {
    const r = await brixel(['export', '--format', format], { env: e, cwd: dir });
    assert.equal(r.status, 0, r.stderr);
    const out = path.join(dir, `soic-blinker.${ext}`);
    const lines = r.stdout.split('\n');
    assert.equal(lines[0], `OK: exporting ${tsciName} (${out}) from lib/index.tsx`);
    assert.equal(lines[2], `OK: wrote ${out} (0 KB)`);
    assert.equal(r.stderr, 'routing warning\n' + (format === 'gerbers' ? GERBER_HINT : ''), format);
    assert.equal(readJsonLines(e.EXPORT_LOG).at(-1).args.at(-1), `../__brixel_export.${ext}`);
  }
});

test('names from package.json, the entry from the config, and --output', async () => {
  const cases = [
    // project options, extra arguments, where the file lands (relative to the project), tsci's --output
    [{ pkg: null }, [], 'board.step', '../__brixel_export.step'],
    [{ pkg: { name: '@velk/molecules.x.blinky' } }, [], 'blinky.step', '../__brixel_export.step'],
    [{ pkg: { name: '@@@blinky' } }, [], 'blinky.step', '../__brixel_export.step'],
    [{ pkg: { name: '@velk/blinky' } }, [], 'blinky.step', '../__brixel_export.step'],
    [{ pkg: { name: 'odd./etc/passwd' } }, [], 'board.step', '../__brixel_export.step'],
    [{ pkg: { name: 'a/../../escape' } }, [], 'board.step', '../__brixel_export.step'],
    [{ config: { mainEntrypoint: 'index.tsx' }, entry: 'index.tsx' }, [], 'soic-blinker.step', '__brixel_export.step'],
    [{ config: { mainEntrypoint: 'src/boards/main.tsx' }, entry: 'src/boards/main.tsx' }, [], 'soic-blinker.step',
      '../../__brixel_export.step'],
    [{ config: { mainEntrypoint: 42 } }, [], 'soic-blinker.step', '../__brixel_export.step'],
    [{}, ['--output', 'fab/rev-a/board.step'], 'fab/rev-a/board.step', '../__brixel_export.step'],
  ];
  for (const [opts, extra, rel, tsciOutput] of cases) {
    const e = env();
    const dir = project(opts);
    const r = await brixel(['export', '--format', 'step', ...extra], { env: e, cwd: dir });
    assert.equal(r.status, 0, `${JSON.stringify(opts)}: ${r.stderr}`);
    assert.ok(fs.existsSync(path.join(dir, rel)), `${rel} missing for ${JSON.stringify(opts)}`);
    assert.equal(readJsonLines(e.EXPORT_LOG)[0].args.at(-1), tsciOutput);
    // --output is used as given, relative to where we stand.
    const shown = extra.length ? extra[1] : path.join(dir, rel);
    assert.ok(r.stdout.includes(`OK: wrote ${shown} (1 KB)\n`), r.stdout);
  }
});

// A cloned project may commit links: inside it none is followed, so the
// output never lands outside it; outside the project --output is the user's.
test('links in the project are never written through', async () => {
  const outside = fs.realpathSync(tempDir('brixel-export-outside-'));
  cleanup.push(outside);
  const victim = path.join(outside, 'evil.netlist.txt');
  const run = (dir, extra = [], cwd = dir) =>
    brixel(['export', '--format', 'readable-netlist', ...extra], { env: env(), cwd });

  // The package name's folder part is dropped: one file in the project.
  const dir = project({ pkg: { name: 'out/evil' } });
  fs.symlinkSync(outside, path.join(dir, 'out'));
  fs.writeFileSync(victim, 'theirs');
  const r = await run(dir);
  assert.equal(r.status, 0, r.stderr);
  assert.ok(r.stdout.endsWith(`OK: wrote ${dir}/evil.netlist.txt (1 KB)\n`), r.stdout);
  assert.equal(fs.readFileSync(victim, 'utf8'), 'theirs');
  assert.equal(fs.statSync(path.join(dir, 'evil.netlist.txt')).size, 1500);

  // A link at the output's own name is replaced, not written through.
  fs.rmSync(path.join(dir, 'evil.netlist.txt'));
  fs.symlinkSync(victim, path.join(dir, 'evil.netlist.txt'));
  assert.equal((await run(dir)).status, 0);
  assert.ok(!fs.lstatSync(path.join(dir, 'evil.netlist.txt')).isSymbolicLink());
  assert.equal(fs.readFileSync(victim, 'utf8'), 'theirs');

  // --output into the project through its link: refused, naming the link,
  // from the project or from outside it; the temporary file stays.
  for (const [extra, cwd] of [[['--output', 'out/evil.netlist.txt'], dir],
    [['--project', dir, '--output', path.join(dir, 'out', 'sub', 'evil.netlist.txt')], outside]]) {
    const refused = await run(dir, extra, cwd);
    assert.equal(refused.status, 1, extra.join(' '));
    assert.equal(refused.stderr, 'routing warning\n' +
      `ERROR: ${dir}/out is a symbolic link: export writes nothing through a link in the project\n` +
      'Error: output path refused\n');
    assert.equal(fs.readFileSync(victim, 'utf8'), 'theirs');
    assert.ok(fs.existsSync(path.join(dir, '__brixel_export.netlist.txt')));
    assert.ok(!fs.existsSync(path.join(outside, 'sub')));
  }

  // Outside the project the user's own link is followed, as given.
  const mine = fs.realpathSync(tempDir('brixel-export-mine-'));
  cleanup.push(mine);
  fs.symlinkSync(mine, path.join(outside, 'mine'));
  const followed = await run(dir, ['--output', path.join(outside, 'mine', 'board.netlist.txt')]);
  assert.equal(followed.status, 0, followed.stderr);
  assert.equal(fs.statSync(path.join(mine, 'board.netlist.txt')).size, 1500);
});

test('tsci failing, or succeeding without a file', async () => {
  const failing = env({ EXPORT_EXIT: '2', EXPORT_WRITE: '0' });
  const dir = project();
  const r = await brixel(['export', '--project', dir, '--format', 'step'], { env: failing });
  assert.equal(r.status, 1);
  assert.equal(r.stdout, `OK: exporting step (${dir}/soic-blinker.step) from lib/index.tsx\ntsci export lib/index.tsx\n`);
  assert.equal(r.stderr, 'routing warning\nERROR: tsci export failed\nError: tsci export exited non-zero\n');

  const silent = env({ EXPORT_WRITE: '0' });
  const r2 = await brixel(['export', '--project', dir, '--format', 'step'], { env: silent });
  assert.equal(r2.status, 1);
  assert.equal(r2.stderr, 'routing warning\n' +
    `ERROR: tsci export succeeded but ${dir}/__brixel_export.step was not written\n` +
    'Hint: upstream tsci may have changed its --output path resolution; file a repo issue\n' +
    'Error: export output missing\n');

  // A temporary file left from an earlier run is removed first: a tsci that
  // writes nothing fails, and one that writes is the one reported.
  const leftover = path.join(dir, '__brixel_export.step');
  const output = path.join(dir, 'soic-blinker.step');
  for (const [name, write, status, content] of [['writes nothing', '0', 1, null], ['writes', '1', 0, 'x'.repeat(1500)]]) {
    fs.rmSync(output, { force: true });
    fs.writeFileSync(leftover, 'old');
    const r3 = await brixel(['export', '--project', dir, '--format', 'step'], { env: { ...silent, EXPORT_WRITE: write } });
    assert.equal(r3.status, status, `${name}: ${r3.stderr}`);
    assert.equal(fs.existsSync(output) ? fs.readFileSync(output, 'utf8') : null, content, name);
    assert.ok(!fs.existsSync(leftover), name);
  }
});

// Only what is not there "does not exist": a folder that is there but
// cannot be reached (a loop of links; a folder closed to us) is not missing.
test('a project folder that cannot be opened says so, not that it is missing', async () => {
  const e = env();
  const base = tempDir('brixel-export-closed-');
  cleanup.push(base);
  const loop = path.join(base, 'loop');
  fs.symlinkSync(loop, loop);
  const cases = [[loop, 'Too many levels of symbolic links (os error 40)']];
  if (process.getuid() !== 0) {
    fs.mkdirSync(path.join(base, 'locked/board'), { recursive: true });
    fs.chmodSync(path.join(base, 'locked'), 0);
    cases.push([path.join(base, 'locked/board'), 'Permission denied (os error 13)']);
  }
  for (const [dir, cause] of cases) {
    const r = await brixel(['export', '--project', dir, '--format', 'step'], { env: e });
    assert.equal(r.status, 1, dir);
    assert.equal(r.stdout, '', dir);
    assert.equal(r.stderr, `Error: project dir ${dir} cannot be opened: ${cause}\n`, dir);
  }
  if (process.getuid() !== 0) fs.chmodSync(path.join(base, 'locked'), 0o700);
});

test('a missing project, entry, tsci or bun', async () => {
  const e = env();
  const missing = await brixel(['export', '--project', '/nonexistent/board', '--format', 'step'], { env: e });
  assert.equal(missing.status, 1);
  assert.equal(missing.stdout, '');
  assert.equal(missing.stderr, 'Error: project dir /nonexistent/board does not exist: No such file or directory (os error 2)\n');

  const noEntry = project({ config: { mainEntrypoint: 'boards/main.tsx' } });
  const r = await brixel(['export', '--project', noEntry, '--format', 'step'], { env: e });
  assert.equal(r.status, 1);
  assert.equal(r.stderr, `ERROR: entrypoint boards/main.tsx not found in ${noEntry}\n` +
    'Hint: is this a tscircuit project? expected lib/index.tsx (or tscircuit.config.json mainEntrypoint)\n' +
    'Error: missing entrypoint\n');

  const noTsci = project({ tsci: false });
  const r2 = await brixel(['export', '--project', noTsci, '--format', 'step'], { env: e });
  assert.equal(r2.status, 1);
  assert.equal(r2.stderr, `ERROR: ${noTsci}/node_modules/.bin/tsci not found\n` +
    'Hint: run `bun install` in the project first\nError: missing tsci binary\n');

  const noBun = isolatedEnv({ PATH: tempDir('brixel-empty-path-') });
  cleanup.push(noBun.HOME, noBun.TMPDIR, noBun.PATH);
  const r3 = await brixel(['export', '--project', project(), '--format', 'step'], { env: noBun });
  assert.equal(r3.status, 1);
  assert.equal(r3.stdout, '');
  assert.equal(r3.stderr, 'ERROR: bun not found — install bun (~/.bun/bin/bun) or put it on PATH\nError: bun not found\n');
  assert.deepEqual(readJsonLines(e.EXPORT_LOG), []);
});
