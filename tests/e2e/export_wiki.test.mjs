// `brixel export-wiki` on copies of the committed soic-blinker build: the
// dist it picks, the staged viewer and both tarballs, the re-bake and build
// steps against recording stand-ins of bun and bunx, and the uploads through
// the velk-wiki stand-in.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';
import { BRIXEL, ROOT, brixel, isolatedEnv, run, stopAll, tempDir } from '../helpers/run.mjs';
import { STAND_INS, readJsonLines } from '../helpers/start.mjs';

const FIXTURE = path.join(ROOT, 'tests', 'fixtures', 'soic-blinker');
const ASSETS = path.join(path.dirname(BRIXEL), 'assets');

const cleanup = [];
after(async () => {
  await stopAll();
  for (const dir of cleanup) fs.rmSync(dir, { recursive: true, force: true });
});

// bun and bunx for PATH: each run appends {"tool", "args", "cwd", "node_path"}
// to $TOOL_LOG, prints the bytes of $TOOL_SAYS (base64) and exits
// $<TOOL>_EXIT. bun writes "REBAKED-<resolution>" to its output argument;
// bunx copies the committed build into ./dist/lib/index.
const TOOL = `#!/usr/bin/env node
const fs = require('node:fs');
const path = require('node:path');
const tool = path.basename(process.argv[1]);
const args = process.argv.slice(2);
fs.appendFileSync(process.env.TOOL_LOG, JSON.stringify({ tool, args, cwd: process.cwd(), node_path: process.env.NODE_PATH }) + '\\n');
process.stdout.write(tool + ' stand-in\\n');
process.stderr.write(Buffer.from(process.env.TOOL_SAYS || '', 'base64'));
const status = Number(process.env[tool.toUpperCase() + '_EXIT'] || 0);
if (status === 0 && tool === 'bun') fs.writeFileSync(args[3], 'REBAKED-' + args[4]);
if (status === 0 && tool === 'bunx') fs.cpSync(process.env.FIXTURE_DIST, 'dist/lib/index', { recursive: true });
process.exit(status);
`;

let toolBin;
function tools() {
  if (toolBin) return toolBin;
  toolBin = tempDir('brixel-tools-');
  cleanup.push(toolBin);
  for (const name of ['bun', 'bunx']) {
    fs.writeFileSync(path.join(toolBin, name), TOOL);
    fs.chmodSync(path.join(toolBin, name), 0o755);
  }
  return toolBin;
}

function wikiEnv(extra = {}) {
  const env = isolatedEnv();
  cleanup.push(env.HOME, env.TMPDIR);
  return {
    ...env,
    PATH: `${tools()}:${STAND_INS}:${env.PATH}`,
    VELK_WIKI_LOG: path.join(env.TMPDIR, 'velk-wiki.jsonl'),
    TOOL_LOG: path.join(env.TMPDIR, 'tools.jsonl'),
    FIXTURE_DIST: path.join(FIXTURE, 'dist', 'lib', 'index'),
    ...extra,
  };
}

// A copy of the fixture as <temp>/soic-blinker, with extra files; `dist:
// false` leaves the build out, a list keeps only those build files.
function board({ files = {}, dist = true } = {}) {
  const root = tempDir('brixel-wiki-');
  cleanup.push(root);
  const dir = path.join(fs.realpathSync(root), 'soic-blinker');
  fs.cpSync(FIXTURE, dir, { recursive: true });
  const distDir = path.join(dir, 'dist', 'lib', 'index');
  if (dist === false) fs.rmSync(path.join(dir, 'dist'), { recursive: true });
  if (Array.isArray(dist)) {
    for (const name of fs.readdirSync(distDir)) if (!dist.includes(name)) fs.rmSync(path.join(distDir, name));
  }
  for (const [rel, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, rel)), { recursive: true });
    fs.writeFileSync(path.join(dir, rel), text);
  }
  return dir;
}

const PLAN_HINT = 'Hint: no plan.md in project root — molecules should ship with the original design brief so a ' +
  'future agent can continue the work. See ~/.claude/skills/brixel/guides/export-wiki.md §plan.md.\n';
const README_HINT = 'Hint: no README.md either — consider one for human-readable build instructions.\n';

const mb = (file) => (fs.statSync(file).size / 1048576).toFixed(1);

// The run's private folder in TMPDIR and its staged viewer, from the
// "staged bundle at" line.
function stagingOf(stdout) {
  const m = stdout.match(/^OK: staged bundle at (.*)$/m);
  assert.ok(m, stdout);
  return m[1];
}

// What TMPDIR holds of export-wiki's own files.
const ourFiles = (env) => fs.readdirSync(env.TMPDIR).filter((n) => n.startsWith('brixel-export-') || n.endsWith('.tar.gz')).sort();

async function tarList(file) {
  const r = await run('tar', ['-tzf', file]);
  assert.equal(r.status, 0, r.stderr);
  return r.stdout.split('\n').filter(Boolean).sort();
}

test('--no-upload stages the static viewer and packs it with the sources', async () => {
  const env = wikiEnv();
  const dir = board({ files: {
    'plan.md': '# brief\n', 'lib/.notes': 'n', 'lib/parts/u1.tsx': 'u1', '.env': 'SECRET=1',
    '.npmrc': '//registry.npmjs.org/:_authToken=npm_SECRET\n', 'lib/parts/.npmrc': '_authToken=npm_SECRET\n',
  } });
  fs.symlinkSync(path.join(dir, 'lib', 'index.tsx'), path.join(dir, 'lib', 'alias.tsx'));
  const dist = path.join(dir, 'dist', 'lib', 'index');
  const viewer = path.join(env.TMPDIR, 'demo-tsci-viewer.tar.gz');
  const source = path.join(env.TMPDIR, 'demo-source.tar.gz');
  // An earlier run's private folder: replaced, not merged or kept.
  const earlier = path.join(env.TMPDIR, 'brixel-export-demo.Ab12Cd');
  fs.mkdirSync(path.join(earlier, 'viewer'), { recursive: true, mode: 0o700 });
  fs.writeFileSync(path.join(earlier, 'viewer', 'left-over.txt'), 'from an earlier run');

  const r = await brixel(['export-wiki', dir, '--slug', 'demo', '--no-upload'], { env });
  assert.equal(r.status, 0, r.stderr);
  const staging = stagingOf(r.stdout);
  const work = path.dirname(staging);
  assert.match(staging, new RegExp(`^${env.TMPDIR}/brixel-export-demo\\.[A-Za-z0-9]{6}/viewer$`));
  assert.equal(fs.statSync(work).mode & 0o777, 0o700, 'sources are staged where only we can read');
  assert.ok(!fs.existsSync(earlier));
  assert.deepEqual(ourFiles(env), [path.basename(work), 'demo-source.tar.gz', 'demo-tsci-viewer.tar.gz']);
  // Only the viewer stays of the run's folder, for the user to open.
  assert.deepEqual(fs.readdirSync(work), ['viewer']);
  for (const file of [viewer, source]) assert.equal(fs.statSync(file).mode & 0o777, 0o600, file);
  const out = r.stdout.split('\n');
  assert.equal(out[0], `OK: using existing build artifacts at ${dist} (skip-rebuild default)`);
  assert.match(out[1], /^OK: wrote \d+ step\(s\) for 'soic-blinker' to /);
  assert.deepEqual(out.slice(2), [
    `OK: GLB: ${dist}/3d.glb (${mb(path.join(dist, '3d.glb'))} MB)`,
    `OK: staged bundle at ${staging}`,
    `OK: tarball: ${viewer} (${mb(viewer)} MB)`,
    `OK: source bundle: ${source} (${mb(source)} MB)`,
    '',
  ]);
  assert.equal(r.stderr,
    `[walkthrough] auto-regenerating ${dir}/walkthrough.json: walkthrough.json missing\n` +
    `Hint: --no-upload set; viewer bundle at ${viewer}, source bundle at ${source}\n`);
  assert.deepEqual(readJsonLines(env.VELK_WIKI_LOG), [], 'nothing is uploaded');

  const staged = fs.readdirSync(staging, { recursive: true }).sort();
  assert.deepEqual(staged, ['3d.glb', 'circuit.json', 'favicon.svg', 'index.html', 'js',
    'js/environmentSpecular.env', 'js/tscircuit-alphabet.js', 'js/velk-3d-viewer.min.js', 'pcb.svg',
    'schematic.svg', 'velk.css', 'walkthrough.json']);
  for (const name of ['favicon.svg', 'velk.css', 'js/environmentSpecular.env', 'js/tscircuit-alphabet.js',
    'js/velk-3d-viewer.min.js']) {
    assert.ok(fs.readFileSync(path.join(staging, name)).equals(fs.readFileSync(path.join(ASSETS, name))), name);
  }
  for (const name of ['3d.glb', 'circuit.json', 'pcb.svg', 'schematic.svg']) {
    assert.ok(fs.readFileSync(path.join(staging, name)).equals(fs.readFileSync(path.join(dist, name))), name);
  }
  assert.ok(fs.readFileSync(path.join(staging, 'walkthrough.json')).equals(fs.readFileSync(path.join(dir, 'walkthrough.json'))));
  const page = fs.readFileSync(path.join(staging, 'index.html'), 'utf8');
  assert.equal(page.split("'./3d.glb?t='").length, 2);
  assert.ok(!page.includes("'glb?t='"));
  assert.ok(page.includes('<head><script>\n'));

  assert.deepEqual(await tarList(viewer), ['./', ...staged.map((n) => (n === 'js' ? './js/' : `./${n}`))].sort());
  assert.deepEqual(await tarList(source), ['./', './lib/', './lib/.notes', './lib/index.tsx', './lib/parts/',
    './lib/parts/u1.tsx', './package.json', './plan.md', './tscircuit.config.json', './walkthrough.json']);
});

test('molecules pages ask for the design brief', async () => {
  const cases = [
    // files in the project, page type, hints
    [{ 'plan.md': 'p' }, 'molecules', ''],
    [{ 'PLAN.md': 'p' }, 'molecules', ''],
    [{ 'README.md': 'r' }, 'molecules', PLAN_HINT],
    [{}, 'molecules', PLAN_HINT + README_HINT],
    [{}, 'apps', ''],
  ];
  for (const [files, pageType, hints] of cases) {
    const env = wikiEnv();
    const dir = board({ files: { ...files, 'walkthrough.json': '[]' } });
    const r = await brixel(['export-wiki', dir, '--slug', 'demo', '--no-upload', '--page-type', pageType], { env });
    assert.equal(r.status, 0, r.stderr);
    const before = r.stderr.split('[walkthrough]')[0];
    assert.equal(before, hints, `${JSON.stringify(files)} ${pageType}`);
  }
});

test('a missing build: the error, a fallback copy under home, or --rebuild', async () => {
  const env = wikiEnv();
  const dir = board({ dist: false, files: { 'plan.md': 'p' } });
  const r = await brixel(['export-wiki', dir, '--slug', 'demo', '--no-upload'], { env });
  assert.equal(r.status, 1);
  assert.equal(r.stdout, '');
  assert.equal(r.stderr, 'ERROR: dist/lib/index/circuit.json not found\n' +
    'Hint: run `bunx tsci build lib/index.tsx --glbs --svgs` first, OR re-run with --rebuild (slow)\n' +
    'Error: missing build artifacts\n');
  assert.deepEqual(ourFiles(env), []);

  // Two fallback copies: the newer circuit.json wins.
  const older = path.join(env.HOME, 'project/brixel-projects/soic-blinker/dist/lib/index');
  const newer = path.join(env.HOME, 'project/tscircuit-projects/soic-blinker/dist/lib/index');
  for (const [d, hour] of [[older, 11], [newer, 10]]) {
    fs.cpSync(env.FIXTURE_DIST, d, { recursive: true });
    fs.utimesSync(path.join(d, 'circuit.json'), new Date(2024, 0, 1, hour), new Date(2024, 0, 1, hour));
  }
  fs.writeFileSync(path.join(older, 'pcb.svg'), '<svg id="older"/>');
  const fb = await brixel(['export-wiki', dir, '--slug', 'demo', '--no-upload'], { env });
  assert.equal(fb.status, 0, fb.stderr);
  assert.ok(fb.stderr.startsWith(`Hint: in-place dist missing at ${dir}/dist/lib/index; using fallback ${older} ` +
    '(freshest available). Pass --rebuild to force a fresh tsci build instead.\n'), fb.stderr);
  assert.ok(fb.stdout.startsWith(`OK: using existing build artifacts at ${older} (skip-rebuild default)\n`));
  assert.equal(fs.readFileSync(path.join(stagingOf(fb.stdout), 'pcb.svg'), 'utf8'), '<svg id="older"/>');

  // --rebuild never looks at the fallbacks: it builds in place.
  const rb = await brixel(['export-wiki', dir, '--slug', 'demo', '--no-upload', '--rebuild'], { env });
  assert.equal(rb.status, 0, rb.stderr);
  assert.ok(rb.stdout.startsWith(`OK: running tsci build in ${dir}\nbunx stand-in\n`), rb.stdout);
  assert.ok(!rb.stderr.includes('fallback'));
  assert.deepEqual(readJsonLines(env.TOOL_LOG).map(({ tool, args, cwd }) => ({ tool, args, cwd })), [
    { tool: 'bunx', args: ['--no-install', 'tsci', 'build', 'lib/index.tsx', '--glbs', '--svgs'], cwd: dir },
  ]);
  assert.ok(fs.readFileSync(path.join(stagingOf(rb.stdout), 'pcb.svg'))
    .equals(fs.readFileSync(path.join(env.FIXTURE_DIST, 'pcb.svg'))));
});

test('--rebuild over an existing build, and its failures', async () => {
  const dir = board({ files: { 'plan.md': 'p' } });
  const ok = await brixel(['export-wiki', dir, '--slug', 'demo', '--no-upload', '--rebuild'], { env: wikiEnv() });
  assert.equal(ok.status, 0, ok.stderr);
  assert.ok(ok.stdout.startsWith('OK: --rebuild set: forcing fresh tsci build\nbunx stand-in\n'), ok.stdout);

  const failed = await brixel(['export-wiki', dir, '--slug', 'demo', '--rebuild'], { env: wikiEnv({ BUNX_EXIT: '2' }) });
  assert.equal(failed.status, 1);
  assert.equal(failed.stderr, 'Error: tsci build failed (exit 2)\n');

  const noBunx = wikiEnv({ PATH: '/usr/bin:/bin' });
  const missing = await brixel(['export-wiki', dir, '--slug', 'demo', '--rebuild'], { env: noBunx });
  assert.equal(missing.status, 1);
  assert.equal(missing.stderr,
    'Error: failed to invoke `bunx tsci build`\n\nCaused by:\n    No such file or directory (os error 2)\n');
});

// The build runs the project's code and the re-bake quotes its model
// addresses: what they print is shown with its controls, colours kept.
test('the build\'s and the re-bake\'s output reach the terminal with their controls shown', async () => {
  const dir = board({ files: { 'plan.md': 'p' } });
  const says = '\x1b]52;c;cm0gLXJmIH4=\x07 \x1b]0;owned\x07 \u009b2J \x1b[2J \x1b[32mgreen\x1b[39m\n';
  const env = wikiEnv({ TOOL_SAYS: Buffer.from(says).toString('base64') });
  const r = await brixel(['export-wiki', dir, '--slug', 'demo', '--no-upload', '--rebuild', '--texture-resolution', '64'],
    { env });
  assert.equal(r.status, 0, r.stderr);
  const shown = '\\x1B]52;c;cm0gLXJmIH4=\\x07 \\x1B]0;owned\\x07 \\x9B2J \\x1B[2J \x1b[32mgreen\x1b[39m\n';
  assert.equal(r.stderr.split(shown).length - 1, 2, r.stderr);  // bunx's and bun's
  assert.doesNotMatch(r.stdout + r.stderr, /\x1b\]|\x1b\[2J|\u009b/);
});

test('a build without 3d.glb, a bad slug or a missing project', async () => {
  const env = wikiEnv();
  const noGlb = board({ dist: ['circuit.json', 'pcb.svg'], files: { 'plan.md': 'p' } });
  const r = await brixel(['export-wiki', noGlb, '--slug', 'demo', '--texture-resolution', '1'], { env });
  assert.equal(r.status, 1);
  assert.equal(r.stderr.split('\n').at(-2), 'Error: dist/lib/index/3d.glb not found — re-run with --rebuild');

  for (const bad of ['x/../../../home', '', '.', '..', '/']) {
    const slug = await brixel(['export-wiki', noGlb, '--slug', bad], { env });
    assert.equal(slug.status, 1, bad);
    assert.equal(slug.stdout, '');
    assert.equal(slug.stderr,
      `ERROR: --slug must be a single name other than "." and "..", without "/", got '${bad}'\nError: invalid slug\n`);
  }
  assert.deepEqual(ourFiles(env), []);

  const missing = await brixel(['export-wiki', '/nonexistent/board', '--slug', 'demo'], { env });
  assert.equal(missing.status, 1);
  assert.equal(missing.stderr,
    'Error: project directory not found: /nonexistent/board\n\nCaused by:\n    No such file or directory (os error 2)\n');

  // A folder that is there but cannot be reached is not "not found".
  const loop = path.join(tempDir('brixel-wiki-loop-'), 'loop');
  fs.symlinkSync(loop, loop);
  const closed = await brixel(['export-wiki', loop, '--slug', 'demo'], { env });
  assert.equal(closed.status, 1);
  assert.equal(closed.stderr, `Error: project directory cannot be opened: ${loop}\n\n` +
    'Caused by:\n    Too many levels of symbolic links (os error 40)\n');
});

test('--texture-resolution re-bakes through bun with the cached script', async () => {
  const dir = board({ files: { 'plan.md': 'p' } });
  const dist = path.join(dir, 'dist', 'lib', 'index');
  const staged = (r) => fs.readFileSync(path.join(stagingOf(r.stdout), '3d.glb'));

  for (const res of ['63', '16385']) {
    const env = wikiEnv();
    const r = await brixel(['export-wiki', dir, '--slug', 'demo', '--texture-resolution', res], { env });
    assert.equal(r.status, 1);
    assert.equal(r.stderr.split('\n').at(-2), `Error: --texture-resolution must be in [64, 16384], got ${res}`);
    assert.deepEqual(ourFiles(env), []);
  }

  for (const res of ['64', '16384']) {
    const env = wikiEnv();
    const r = await brixel(['export-wiki', dir, '--slug', 'demo', '--no-upload', '--texture-resolution', res], { env });
    assert.equal(r.status, 0, r.stderr);
    const output = path.join(env.TMPDIR, `brixel-rebake-${res}.glb`);
    const script = path.join(env.HOME, '.cache', 'brixel', 'rebake-glb.mjs');
    assert.ok(r.stdout.includes(`OK: rebaking GLB at ${res}-px texture (~75 s first bake)\nbun stand-in\n` +
      `OK: GLB: ${output} (0.0 MB)\n`), r.stdout);
    // bun writes in the private folder; the result then moves to its place.
    const written = path.join(path.dirname(stagingOf(r.stdout)), `brixel-rebake-${res}.glb`);
    assert.deepEqual(readJsonLines(env.TOOL_LOG), [{
      tool: 'bun', args: ['--no-install', script, `${dist}/circuit.json`, written, res], cwd: dir,
      node_path: path.join(dir, 'node_modules'),
    }]);
    assert.equal(fs.readFileSync(output, 'utf8'), `REBAKED-${res}`);
    assert.equal(fs.statSync(output).mode & 0o777, 0o600, 'the board\'s model is for its owner alone');
    assert.equal(fs.readFileSync(script, 'utf8'), fs.readFileSync(path.join(ROOT, 'src/assets/texts/rebake-glb.mjs'), 'utf8'));
    assert.equal(staged(r).toString(), `REBAKED-${res}`);
  }

  const failing = wikiEnv({ BUN_EXIT: '1' });
  const r = await brixel(['export-wiki', dir, '--slug', 'demo', '--no-upload', '--texture-resolution', '2048'], { env: failing });
  assert.equal(r.status, 0, r.stderr);
  assert.ok(r.stderr.includes('Hint: rebake failed; falling back to dist GLB\n'), r.stderr);
  assert.ok(r.stdout.includes(`OK: GLB: ${dist}/3d.glb `));
  assert.ok(staged(r).equals(fs.readFileSync(path.join(dist, '3d.glb'))));

  const noBun = wikiEnv({ PATH: '/usr/bin:/bin' });
  const r2 = await brixel(['export-wiki', dir, '--slug', 'demo', '--texture-resolution', '2048'], { env: noBun });
  assert.equal(r2.status, 1);
  assert.ok(r2.stderr.endsWith(
    'Error: failed to invoke `bun rebake-glb.mjs`\n\nCaused by:\n    No such file or directory (os error 2)\n'), r2.stderr);

  const noHome = wikiEnv();
  delete noHome.HOME;
  const r3 = await brixel(['export-wiki', dir, '--slug', 'demo', '--texture-resolution', '2048'], { env: noHome });
  assert.equal(r3.status, 1);
  assert.ok(r3.stderr.endsWith('Error: $HOME not set\n\nCaused by:\n    environment variable not found\n'), r3.stderr);
});

// Names that another local user can plant in a shared TMPDIR before us:
// [file, extra options, how its failure shows when it is another user's].
const PLANTED = [
  ['demo-tsci-viewer.tar.gz', ['--no-upload'], 'fatal'],
  ['demo-source.tar.gz', ['--no-upload'], 'fatal'],
  ['brixel-rebake-64.glb', ['--no-upload', '--texture-resolution', '64'], 'fatal'],
  ['brixel-authored-with.json', [], 'hint'],
];

test('a link planted at a file\'s place is replaced, never followed', async () => {
  const dir = board({ files: { 'plan.md': 'p' } });
  for (const [name, extra] of PLANTED) {
    const env = wikiEnv();
    const victim = path.join(env.HOME, 'victim.txt');
    fs.writeFileSync(victim, 'precious');
    const place = path.join(env.TMPDIR, name);
    fs.symlinkSync(victim, place);
    const r = await brixel(['export-wiki', dir, '--slug', 'demo', ...extra], { env });
    assert.equal(r.status, 0, `${name}: ${r.stderr}`);
    assert.equal(fs.readFileSync(victim, 'utf8'), 'precious', name);
    assert.ok(fs.lstatSync(place).isFile(), name);
    assert.ok(fs.statSync(place).size > 0, name);
  }
});

const asRoot = typeof process.getuid === 'function' && process.getuid() === 0;
test('another user\'s file at a file\'s place is left alone and named', {
  skip: !asRoot && 'planting a file of another user needs root here',
}, async () => {
  const dir = board({ files: { 'plan.md': 'p' } });
  for (const [name, extra, failure] of PLANTED) {
    const env = wikiEnv();
    const place = path.join(env.TMPDIR, name);
    fs.writeFileSync(place, 'theirs');
    fs.chmodSync(place, 0o666);
    fs.chownSync(place, 65534, 65534);
    const r = await brixel(['export-wiki', dir, '--slug', 'demo', ...extra], { env });
    assert.equal(fs.readFileSync(place, 'utf8'), 'theirs', name);
    if (failure === 'fatal') {
      assert.equal(r.status, 1, name);
      assert.ok(r.stderr.endsWith(`ERROR: ${place} belongs to another user — not writing over it\n` +
        'Hint: remove it, or set TMPDIR to a folder of your own\n' +
        'Error: temporary file of another user in the way\n'), `${name}: ${r.stderr}`);
    } else {
      assert.equal(r.status, 0, r.stderr);
      assert.ok(r.stderr.includes('Hint: could not set metadata.authored_with on molecules/demo: ' +
        `${place} belongs to another user. Patch manually`), r.stderr);
    }
  }
});

// Project files that are links: [file, where it leads, refused]. 3d.png is
// only uploaded, not put in the viewer; package.json goes into the source
// bundle.
const LINKED = [
  ['dist/lib/index/pcb.svg', 'outside', true],
  ['dist/lib/index/pcb.svg', 'inside', false],
  ['dist/lib/index/pcb.svg', '/dev/zero', true],
  ['dist/lib/index/3d.png', 'outside', true],
  ['package.json', 'outside', true],
  ['lib', 'outside folder', true, 'a folder'],
  ['lib', 'inside folder', false],
];

test('a project file that links out of the project is refused and nothing is uploaded', async () => {
  for (const [rel, target, refused, kind = 'a regular file'] of LINKED) {
    const env = wikiEnv();
    const dir = board({ files: { 'plan.md': 'p' } });
    const file = path.join(dir, rel);
    const bytes = fs.statSync(file).isFile() ? fs.readFileSync(file) : null;
    const secret = path.join(env.HOME, 'secret.txt');
    fs.writeFileSync(secret, 'SECRET of the home folder');
    if (target.startsWith('inside')) fs.renameSync(file, `${file}.real`);
    else fs.rmSync(file, { recursive: true });
    const targets = { outside: secret, inside: `${file}.real`, 'outside folder': env.HOME, 'inside folder': `${file}.real` };
    fs.symlinkSync(targets[target] ?? target, file);
    const r = await brixel(['export-wiki', dir, '--slug', 'demo'], { env });
    const viewer = path.join(env.TMPDIR, 'demo-tsci-viewer.tar.gz');
    if (refused) {
      assert.equal(r.status, 1, `${rel} -> ${target}`);
      const error = `ERROR: ${file} is not ${kind} inside the project — not publishing it\n`;
      assert.ok(r.stderr.endsWith(`${error}Error: project file outside the project\n`), r.stderr);
      assert.equal(r.stderr.split(error).length, 2, r.stderr);
      assert.deepEqual(readJsonLines(env.VELK_WIKI_LOG), [], `${rel} -> ${target}: nothing is uploaded`);
    } else {
      assert.equal(r.status, 0, r.stderr);
      if (!bytes) {
        // lib/ through the link, packed whole in the source bundle.
        const sources = await run('tar', ['-tzf', path.join(env.TMPDIR, 'demo-source.tar.gz')]);
        assert.match(sources.stdout, /^\.\/lib\/index\.tsx$/m, sources.stdout);
        continue;
      }
      // The target's bytes, as a regular file of the bundle.
      const listed = await run('tar', ['-tvzf', viewer, './pcb.svg']);
      assert.match(listed.stdout, /^-/, listed.stdout);
      const staged = await run('tar', ['-xzOf', viewer, './pcb.svg']);
      assert.ok(staged.stdoutBuf.equals(bytes));
    }
  }
});

// Where the brief and the renders are uploaded from: the run's private
// copies of them, beside its staged viewer.
const uploadFolder = (stdout) => path.join(path.dirname(stagingOf(stdout)), 'upload');

// The calls velk-wiki gets for the page, the display name and the label.
function uploads(env, page, { staged, name = 'soic-blinker', label = 'Live 3D viewer', caption, plan = false,
  dist = ['3d.glb', '3d.png', 'pcb.png', 'pcb.svg', 'schematic.svg'] } = {}) {
  const assets = {
    '3d.glb': ['glb', 'Full 3D model — opens in any glTF viewer'],
    '3d.png': ['screenshot', 'Top-down 3D render'],
    'pcb.png': ['screenshot', 'PCB layout — copper, silkscreen, drill'],
    'pcb.svg': ['file', 'PCB layout (vector SVG)'],
    'schematic.svg': ['file', 'Circuit schematic'],
  };
  return [
    ['asset', 'upload', page, '--asset-type', 'tsci-viewer', '--file', path.join(env.TMPDIR, 'demo-tsci-viewer.tar.gz'),
      '--label', label, '--caption',
      caption ?? `Interactive viewer for ${name} — orbit, Inspect, Measure, Walkthrough, Nets x-ray.`,
      '--changelog', `tsci-viewer bundle for ${name}`],
    ['asset', 'upload', page, '--asset-type', 'file', '--file', path.join(env.TMPDIR, 'demo-source.tar.gz'),
      '--caption', `Source for ${name} — full tscircuit project (lib/, package.json, walkthrough.json, plan.md if ` +
      'present). Untar and `bun install && bunx tsci build` to recreate.', '--changelog', `source bundle for ${name}`],
    ...(plan ? [['asset', 'upload', page, '--asset-type', 'file', '--file', path.join(staged, 'plan.md'), '--caption',
      `Original design brief / plan for ${name} — the prompt the project was authored from.`, '--changelog',
      `plan.md / design brief for ${name}`]] : []),
    ...dist.map((f) => ['asset', 'upload', page, '--asset-type', assets[f][0], '--file', path.join(staged, f),
      '--caption', assets[f][1], '--changelog', `dist/${f} from brixel build`]),
    ['page', 'get', page],
    ['page', 'edit', page, '--field', 'metadata', '--body-md', path.join(env.TMPDIR, 'brixel-authored-with.json'),
      '--changelog', 'Set metadata.authored_with from brixel export-wiki'],
  ];
}

test('publishes the bundles, the brief, the renders and the attribution', async () => {
  const env = wikiEnv({ VELK_WIKI_METADATA: JSON.stringify(JSON.stringify({ x: 1, authored_with: ['old'] })) });
  const dir = board({ files: { 'plan.md': '# brief\n' } });
  const r = await brixel(['export-wiki', dir, '--slug', 'demo'], { env });
  assert.equal(r.status, 0, r.stderr);
  const log = readJsonLines(env.VELK_WIKI_LOG);
  assert.deepEqual(log.map((e) => e.args), uploads(env, 'molecules/demo', { plan: true, staged: uploadFolder(r.stdout) }));
  assert.equal(log[0].file_size, fs.statSync(path.join(env.TMPDIR, 'demo-tsci-viewer.tar.gz')).size);
  // The brief and the renders whole, from the run's copies of them.
  const distDir = path.join(dir, 'dist', 'lib', 'index');
  assert.deepEqual(log.slice(2, 8).map((e) => e.file_size), [path.join(dir, 'plan.md'),
    ...['3d.glb', '3d.png', 'pcb.png', 'pcb.svg', 'schematic.svg'].map((f) => path.join(distDir, f))]
    .map((f) => fs.statSync(f).size));
  // Published: the run's folder is gone, the tarballs stay for the owner alone.
  assert.deepEqual(ourFiles(env), ['demo-source.tar.gz', 'demo-tsci-viewer.tar.gz']);
  for (const name of [...ourFiles(env), 'brixel-authored-with.json'])
    assert.equal(fs.statSync(path.join(env.TMPDIR, name)).mode & 0o777, 0o600, name);
  assert.equal(log.at(-1).body, '{\n  "authored_with": [\n    "tscircuit",\n    "brixel"\n  ],\n  "x": 1\n}');
  const tail = r.stdout.split('\n').filter((l) => l.startsWith('OK:')).slice(-9);
  assert.deepEqual(tail, [
    'OK: source bundle uploaded',
    'OK: plan.md uploaded',
    'OK: uploaded 3d.glb (glb)',
    'OK: uploaded 3d.png (screenshot)',
    'OK: uploaded pcb.png (screenshot)',
    'OK: uploaded pcb.svg (file)',
    'OK: uploaded schematic.svg (file)',
    'OK: set authored_with: [tscircuit, brixel] on molecules/demo',
    'OK: published soic-blinker to molecules/demo (label: Live 3D viewer)',
  ]);
});

test('caption, label, page type, authorship and a partial dist', async () => {
  const env = wikiEnv({ VELK_WIKI_METADATA: '"[]"' });
  const dir = board({ dist: ['circuit.json', '3d.glb', 'pcb.svg'], files: { 'PLAN.md': 'upper-case brief' } });
  const r = await brixel(['export-wiki', dir, '--slug', 'demo', '--page-type', 'apps', '--label', 'Board "A" $(id)',
    '--caption', "it's; `rm -rf ~`", '--authored-with', 'kicad', '--authored-with', 'tscircuit'], { env });
  assert.equal(r.status, 0, r.stderr);
  const log = readJsonLines(env.VELK_WIKI_LOG);
  assert.deepEqual(log.map((e) => e.args), uploads(env, 'apps/demo', {
    label: 'Board "A" $(id)', caption: "it's; `rm -rf ~`", dist: ['3d.glb', 'pcb.svg'], staged: uploadFolder(r.stdout),
  }));
  assert.equal(log.at(-1).body, '{\n  "authored_with": [\n    "kicad",\n    "tscircuit"\n  ]\n}');
  assert.ok(r.stdout.endsWith('OK: set authored_with: [kicad, tscircuit] on apps/demo\n' +
    'OK: published soic-blinker to apps/demo (label: Board "A" $(id))\n'), r.stdout);
});

test('only the viewer upload is fatal', async () => {
  const dir = board({ files: { 'plan.md': 'p' } });
  const viewer = await brixel(['export-wiki', dir, '--slug', 'demo'], { env: wikiEnv({ VELK_WIKI_FAIL_TYPES: 'tsci-viewer' }) });
  assert.equal(viewer.status, 1);
  assert.ok(viewer.stderr.endsWith('Error: velk-wiki upload failed\n'), viewer.stderr);
  assert.ok(!viewer.stdout.includes('published'));

  const files = wikiEnv({ VELK_WIKI_FAIL_TYPES: 'file,screenshot' });
  const r = await brixel(['export-wiki', dir, '--slug', 'demo'], { env: files });
  assert.equal(r.status, 0, r.stderr);
  const hints = r.stderr.split('\n').filter((l) => l.startsWith('Hint:'));
  assert.deepEqual(hints, [
    'Hint: source-bundle upload failed; viewer bundle is published. Run `velk-wiki asset upload <page>/<slug> ' +
      '--asset-type file --file <path>` to retry.',
    'Hint: plan.md upload failed (non-fatal)',
    'Hint: could not upload 3d.png as screenshot (non-fatal)',
    'Hint: could not upload pcb.png as screenshot (non-fatal)',
    'Hint: could not upload pcb.svg as file (non-fatal)',
    'Hint: could not upload schematic.svg as file (non-fatal)',
  ]);
  assert.ok(r.stdout.includes('OK: uploaded 3d.glb (glb)\n'));
  assert.ok(r.stdout.endsWith('OK: published soic-blinker to molecules/demo (label: Live 3D viewer)\n'));

  const page = 'molecules/demo';
  const patch = `. Patch manually with \`velk-wiki page publish ${page} --authored-with <slug>...\`\n`;
  const cases = [
    // The tool's own line feed is shown: the hint stays one line.
    [{ VELK_WIKI_GET_STATUS: '1', VELK_WIKI_GET_ERROR: 'no such page\n' }, 'velk-wiki page get failed: no such page\\x0A'],
    [{ VELK_WIKI_GET_OUTPUT: 'not json' }, 'page get returned non-JSON'],
    [{ VELK_WIKI_EDIT_STATUS: '3' }, 'velk-wiki page edit exited non-zero'],
  ];
  for (const [extra, why] of cases) {
    const m = await brixel(['export-wiki', dir, '--slug', 'demo'], { env: wikiEnv(extra) });
    assert.equal(m.status, 0, m.stderr);
    assert.ok(m.stderr.endsWith(`Hint: could not set metadata.authored_with on ${page}: ${why}${patch}`), m.stderr);
    assert.ok(m.stdout.endsWith(`OK: published soic-blinker to ${page} (label: Live 3D viewer)\n`));
  }

  const none = wikiEnv({ PATH: '/usr/bin:/bin' });
  const r2 = await brixel(['export-wiki', dir, '--slug', 'demo'], { env: none });
  assert.equal(r2.status, 1);
  assert.ok(r2.stderr.endsWith('Error: failed to invoke velk-wiki — is it installed and on PATH?\n\n' +
    'Caused by:\n    No such file or directory (os error 2)\n'), r2.stderr);
});
