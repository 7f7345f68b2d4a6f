// The real binary's help, version and usage errors, with their streams and
// exit statuses, and the program name taken from argv[0].
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { BRIXEL, VERSION, brixel, run, stopAll, tempDir } from '../helpers/run.mjs';

after(stopAll);

const ABOUT = 'Interactive tscircuit preview in a Ostrel webview: first-class 3D/PCB/Schematic tabs, '
  + 'slingshot proxy to tsci dev, autorouter re-run, upgrade check';

test('no arguments: the root help on standard error, status 2', async () => {
  const bare = await brixel([]);
  const help = await brixel(['-h']);
  assert.equal(bare.status, 2);
  assert.equal(bare.stdout, '');
  assert.equal(bare.stderr, help.stdout);
  assert.ok(bare.stderr.startsWith(`${ABOUT}\n\nUsage: brixel <COMMAND>\n`), bare.stderr);
});

test('-h, --help and help print the same root help on standard output, status 0', async () => {
  const results = await Promise.all([['-h'], ['--help'], ['help']].map((a) => brixel(a)));
  for (const r of results) {
    assert.equal(r.status, 0);
    assert.equal(r.stderr, '');
    assert.equal(r.stdout, results[0].stdout);
  }
  const text = results[0].stdout;
  assert.ok(text.startsWith(ABOUT));
  const names = [...text.matchAll(/^ {2}([a-z-]+) {2,}/gm)].map((m) => m[1]);
  assert.deepEqual(names, ['start', 'stop', 'status', 'open', 'reload', 'rerun', 'upgrade', 'export',
    'health', 'install', 'view', 'camera', 'fit-to-component', 'tour', 'walkthrough', 'walkthrough-gen',
    'toggle', 'toggle-component', 'toggle-group', 'list-chips', 'eval', 'console', 'lint', 'measure',
    'inspect', 'highlight', 'net', 'export-wiki', 'help']);
  assert.match(text, /^ {2}-h, --help +Print help$/m);
  assert.match(text, /^ {2}-V, --version +Print version$/m);
});

test('--version and -V print one line; a subcommand has no version option', async () => {
  for (const flag of ['--version', '-V']) {
    const r = await brixel([flag]);
    assert.equal(r.status, 0);
    assert.equal(r.stdout, `brixel ${VERSION}\n`);
    assert.equal(r.stderr, '');
  }
  for (const flag of ['--version', '-V']) {
    const r = await brixel(['stop', flag]);
    assert.equal(r.status, 2);
    assert.equal(r.stdout, '');
    assert.match(r.stderr, new RegExp(`^error: unexpected argument '${flag}' found\n`));
  }
});

test('help <command> prints the same as <command> --help', async () => {
  for (const name of ['start', 'export', 'net', 'install']) {
    const [viaHelp, long, short] = await Promise.all([
      brixel(['help', name]), brixel([name, '--help']), brixel([name, '-h'])]);
    assert.equal(viaHelp.status, 0);
    assert.equal(viaHelp.stderr, '');
    assert.equal(viaHelp.stdout, long.stdout);
    assert.ok(long.stdout.includes(`\nUsage: brixel ${name}`));
    assert.equal(short.stdout === long.stdout, !['start', 'export'].includes(name), name);
  }
  const start = await brixel(['start', '--help']);
  assert.match(start.stdout, /\n {10}DEFAULT \(when omitted\): auto-picked/);
  const r = await brixel(['help', 'nope']);
  assert.equal(r.status, 2);
  assert.equal(r.stdout, '');
  assert.match(r.stderr, /^error: unrecognized subcommand 'nope'\n/);
});

test('usage errors go to standard error with a usage line and status 2', async () => {
  const cases = [
    [['sta'], /unrecognized subcommand 'sta'[\s\S]*tip: some similar subcommands exist: 'start'/, 'brixel <COMMAND>'],
    [['Start'], /unrecognized subcommand 'Start'/, 'brixel <COMMAND>'],
    [['--port', '9000', 'stop'], /unexpected argument '--port' found/, 'brixel <COMMAND>'],
    [['stop', '--prot', '1'], /tip: a similar argument exists: '--port'/, 'brixel stop [OPTIONS]'],
    [['stop', '--port', '65536'], /invalid value '65536' for '--port <PORT>'/, 'brixel stop [OPTIONS]'],
    [['start'], /required arguments were not provided:\n {2}<PROJECT_DIR>/, 'brixel start [OPTIONS] <PROJECT_DIR>'],
    [['export', '--format', 'kicad'], /\[possible values: kicad-zip, kicad-pcb, gerbers, step, readable-netlist\]/,
      'brixel export [OPTIONS] --format <FORMAT>'],
    [['net', '--on', '--clear'], /the argument '--clear' cannot be used with '--on'/, 'brixel net [OPTIONS] [NAME]'],
    [['eval', '-1'], /tip: to pass '-1' as a value, use '-- -1'/, 'brixel eval [OPTIONS] <CODE>'],
  ];
  for (const [args, message, usage] of cases) {
    const r = await brixel(args);
    assert.equal(r.status, 2, args.join(' '));
    assert.equal(r.stdout, '');
    assert.match(r.stderr, /^error: /);
    assert.match(r.stderr, message);
    assert.ok(r.stderr.includes(`\nUsage: ${usage}\n\nFor more information, try '--help'.\n`), r.stderr);
  }
});

test('the program name in usage lines comes from argv[0]; the version line stays brixel', async () => {
  const dir = tempDir('brixel-argv0-');
  try {
    const link = path.join(dir, 'bx');
    fs.symlinkSync(BRIXEL, link);
    const usage = await run(link, ['sta']);
    assert.equal(usage.status, 2);
    assert.ok(usage.stderr.includes('\nUsage: bx <COMMAND>\n'), usage.stderr);
    const help = await run(link, ['stop', '-h']);
    assert.ok(help.stdout.includes('\nUsage: bx stop [OPTIONS]\n'), help.stdout);
    const version = await run(link, ['--version']);
    assert.equal(version.stdout, `brixel ${VERSION}\n`);

    // A name that is not valid UTF-8 falls back to brixel.
    const odd = await run('bash', ['-c', `exec -a $'/x/\\xff\\xfe' "$0" sta`, BRIXEL]);
    assert.equal(odd.status, 2);
    assert.ok(odd.stderr.includes('\nUsage: brixel <COMMAND>\n'), odd.stderr);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
