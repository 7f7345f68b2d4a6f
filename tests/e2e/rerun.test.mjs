// `brixel rerun` against a scripted preview server, the tsci dev stand-in
// and a build script that prints CRLF lines and a line that is not UTF-8;
// and `rerun --fast` on the example board's real tsci with the page open in
// headless Chromium: the page reads the new circuit.json though the model
// stays the same.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import { launchBrowser, openPage } from '../helpers/browser.mjs';
import { waitForBoard } from '../helpers/page_checks.mjs';
import { brixel, freePort, isolatedEnv, ROOT, startProcess, stopAll, stopProcess, tempDir, writeToken } from '../helpers/run.mjs';
import { cleanUpAfterFile, linkBun, pidLockPath, readJsonLines, startEnv, startRealExample, waitFor } from '../helpers/start.mjs';
import { plantSpecial, SPECIAL_FILES } from '../helpers/special_files.mjs';

const locks = [];
after(async () => {
  await stopAll();
  for (const lock of locks) fs.rmSync(lock, { force: true });
});

const HINT = 'Hint: Verify the rebuilt board: `brixel lint` (USB-C geometry, schematic overlaps, ghost chips, ' +
  'unrouted traces). The walkthrough auto-regenerates from the new circuit.json — don\'t hand-edit walkthrough.json.\n';

// The project's tsci: `build` prints CRLF lines, one line of invalid UTF-8 and
// an unterminated last line, records its arguments and start time, copies
// $BUILD_CIRCUIT to dist/lib/index/circuit.json when set and exits $BUILD_EXIT.
const BUILD_SCRIPT = `
const fs = require('node:fs');
fs.appendFileSync(process.env.BUILD_LOG, JSON.stringify({ args: process.argv.slice(2), cwd: process.cwd(), start: Date.now() }) + '\\n');
if (process.env.BUILD_CIRCUIT) {
  fs.mkdirSync('dist/lib/index', { recursive: true });
  fs.copyFileSync(process.env.BUILD_CIRCUIT, 'dist/lib/index/circuit.json');
}
process.stdout.write('compiling\\r\\n');
process.stdout.write(Buffer.from([0xff, 0xfe, 0x20, 0x62, 0x61, 0x64, 0x0a]));
process.stderr.write('warning: slow\\r\\n');
process.stdout.write('built\\r\\nlast words');
process.exitCode = Number(process.env.BUILD_EXIT || 0);
`;

function project() {
  const dir = fs.realpathSync(tempDir('brixel-rerun-'));
  fs.mkdirSync(path.join(dir, 'lib'));
  fs.mkdirSync(path.join(dir, 'node_modules', '.bin'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'lib', 'index.tsx'), 'export default () => <board width="12mm" height="8mm" /> // "é"\n');
  fs.writeFileSync(path.join(dir, 'node_modules', '.bin', 'tsci'), BUILD_SCRIPT);
  return dir;
}

// A preview server that answers /state with `state()`, passes the upsert on
// to tsci dev as its RunFrame proxy does (502 when that fails) and records
// requests.
async function scriptedServer(state) {
  const seen = [];
  const server = http.createServer(async (req, res) => {
    seen.push(`${req.method} ${req.url}`);
    if (req.url === '/runframe/api/files/upsert' && req.method === 'POST') {
      const chunks = [];
      for await (const c of req) chunks.push(c);
      try {
        const relayed = await fetch(`http://127.0.0.1:${state.tsci_port}/api/files/upsert`, {
          method: 'POST', headers: { 'Content-Type': req.headers['content-type'] }, body: Buffer.concat(chunks),
        });
        res.writeHead(relayed.status, { 'Content-Type': 'application/json' });
        return res.end(await relayed.text());
      } catch (e) {
        res.writeHead(502, { 'Content-Type': 'text/plain' });
        return res.end(`upstream /api/files/upsert: ${e.message}`);
      }
    }
    if (req.url === '/state') {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      return res.end(typeof state === 'string' ? state : JSON.stringify(state));
    }
    // Whether the walkthrough was already written when the reload came.
    if (req.url === '/reload' && state.project_dir) seen.push(`walkthrough.json ${fs.existsSync(path.join(state.project_dir, 'walkthrough.json'))}`);
    res.writeHead(req.url === '/reload' ? 204 : 404);
    res.end();
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  after(() => server.close());
  const port = server.address().port;
  writeToken(port);
  return { port, seen };
}

// Marks the scripted server as a brixel of ours: its lock names this process.
function ownLock(port) {
  const lock = pidLockPath(port);
  locks.push(lock);
  fs.writeFileSync(lock, String(process.pid));
}

async function tsciDev(env) {
  const port = await freePort();
  const child = startProcess(process.execPath, [path.join(ROOT, 'tests', 'stand-ins', 'tsci'), 'dev', '-p', String(port)], { env });
  await child.waitFor(/tsci stand-in dev on/);
  for (let i = 0; i < 50; i++) {
    try {
      await fetch(`http://127.0.0.1:${port}/`);
      break;
    } catch {
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  return port;
}

async function setup({ buildExit = 0, extra = {} } = {}) {
  const env = isolatedEnv({ BUILD_EXIT: String(buildExit), ...extra });
  env.BUILD_LOG = path.join(env.TMPDIR, 'build.jsonl');
  env.STANDIN_TSCI_LOG = path.join(env.TMPDIR, 'tsci.jsonl');
  linkBun(env, process.execPath);
  const dir = project();
  const tsciPort = await tsciDev(env);
  const server = await scriptedServer({ project_dir: dir, tsci_port: tsciPort, running: true });
  ownLock(server.port);
  return { env, dir, server };
}

test('pushes the file, streams the build without CR or broken lines, then reloads', async () => {
  const { env, dir, server } = await setup();
  const r = await brixel(['rerun', '--port', String(server.port)], { env });
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout,
    'OK: streaming `bunx tsci build` — full (SVG + GLB)\n' +
    'compiling\nbuilt\nlast words\n' +
    'OK: build complete; preview tabs reloaded\n');
  assert.equal(r.stderr, 'warning: slow\n' + HINT);
  assert.deepEqual(server.seen, ['GET /state', 'POST /runframe/api/files/upsert', 'POST /reload', 'walkthrough.json false']);
  assert.deepEqual(readJsonLines(env.STANDIN_TSCI_LOG), [{
    upsert: { file_path: 'lib/index.tsx', text_content: fs.readFileSync(path.join(dir, 'lib', 'index.tsx'), 'utf8') },
  }]);
  assert.deepEqual(readJsonLines(env.BUILD_LOG).map(({ args, cwd }) => ({ args, cwd })), [{
    args: ['build', 'lib/index.tsx', '--svgs', '--glbs'], cwd: dir,
  }]);
});

test('--fast skips the GLB step and --clean deletes manual-edits.json first', async () => {
  const { env, dir, server } = await setup();
  const edits = path.join(dir, 'manual-edits.json');
  fs.writeFileSync(edits, '{}');
  const r = await brixel(['rerun', '--fast', '--clean', '--port', String(server.port)], { env });
  assert.equal(r.status, 0, r.stderr);
  assert.ok(r.stdout.startsWith(`OK: deleted ${edits}\nOK: streaming \`bunx tsci build\` — fast (SVG-only)\n`), r.stdout);
  assert.ok(!fs.existsSync(edits));
  assert.deepEqual(readJsonLines(env.BUILD_LOG)[0].args, ['build', 'lib/index.tsx', '--svgs']);

  const again = await brixel(['rerun', '--clean', '--port', String(server.port)], { env });
  assert.equal(again.status, 0);
  assert.ok(!again.stdout.includes('deleted'), again.stdout);
});

test('a build that exits non-zero fails without a reload', async () => {
  const { env, server } = await setup({ buildExit: 2 });
  const r = await brixel(['rerun', '--port', String(server.port)], { env });
  assert.equal(r.status, 1);
  assert.ok(r.stdout.endsWith('compiling\nbuilt\nlast words\n'), r.stdout);
  assert.equal(r.stderr, 'warning: slow\nERROR: build exited with code 2\nError: build failed\n');
  assert.deepEqual(server.seen, ['GET /state', 'POST /runframe/api/files/upsert']);
});

test('a build that changed the board regenerates the walkthrough before the reload', async () => {
  const circuit = path.join(ROOT, 'tests', 'fixtures', 'soic-blinker', 'dist', 'lib', 'index', 'circuit.json');
  const { env, dir, server } = await setup({ extra: { BUILD_CIRCUIT: circuit } });
  fs.writeFileSync(path.join(dir, 'package.json'), '{"name":"soic-blinker"}');
  const r = await brixel(['rerun', '--port', String(server.port)], { env });
  assert.equal(r.status, 0, r.stderr);
  assert.ok(r.stderr.startsWith(`warning: slow\n[walkthrough] auto-regenerating ${path.join(dir, 'walkthrough.json')}: walkthrough.json missing\n`), r.stderr);
  assert.ok(r.stderr.endsWith(HINT));
  assert.deepEqual(server.seen, ['GET /state', 'POST /runframe/api/files/upsert', 'POST /reload', 'walkthrough.json true']);
  const doc = JSON.parse(fs.readFileSync(path.join(dir, 'walkthrough.json'), 'utf8'));
  assert.equal(doc._meta.circuit_json_sha256, crypto.createHash('sha256').update(fs.readFileSync(circuit)).digest('hex'));
  assert.ok(JSON.stringify(doc.steps).includes('U1'));
});

test('waits while another process builds the project, and without bun touches nothing', async () => {
  const { env, dir, server } = await setup();
  // Another build holds the project's lock (the server takes the same one).
  const holder = startProcess('flock', [dir, 'sh', '-c', 'echo held; sleep 1.5']);
  await holder.waitFor(/held/);
  const released = Date.now() + 1500;
  const r = await brixel(['rerun', '--fast', '--port', String(server.port)], { env });
  assert.equal(r.status, 0, r.stderr);
  assert.ok(r.stderr.startsWith('waiting for another build of this project to finish\n'), r.stderr);
  assert.ok(readJsonLines(env.BUILD_LOG)[0].start >= released - 200, 'the build began once the lock was free');

  const edits = path.join(dir, 'manual-edits.json');
  fs.writeFileSync(edits, '{}');
  fs.rmSync(env.STANDIN_TSCI_LOG, { force: true });
  fs.rmSync(path.join(env.HOME, '.bun'), { recursive: true });
  const none = await brixel(['rerun', '--clean', '--port', String(server.port)], { env: { ...env, PATH: tempDir('brixel-empty-path-') } });
  assert.equal(none.status, 1);
  assert.equal(none.stdout, '');
  assert.equal(none.stderr, 'ERROR: bun not found — install bun (~/.bun/bin/bun) or put it on PATH\nError: bun not found\n');
  assert.ok(fs.existsSync(edits));
  assert.deepEqual(readJsonLines(env.STANDIN_TSCI_LOG), [], 'nothing pushed to tsci dev');
  assert.equal(readJsonLines(env.BUILD_LOG).length, 1);
});

test('no server, no tsci dev, an unreadable file', async () => {
  const env = isolatedEnv();
  linkBun(env, process.execPath);  // checked before the upsert
  const port = await freePort();
  const none = await brixel(['rerun', '--port', String(port)], { env });
  assert.equal(none.status, 1);
  assert.match(none.stderr, new RegExp(`^ERROR: could not reach brixel server: http://127\\.0\\.0\\.1:${port}/state: .+\n` +
    'Hint: start it first with `brixel start <project-dir>`\nError: server unreachable\n$'));

  const dir = project();
  const deadTsci = await freePort();
  const server = await scriptedServer({ project_dir: dir, tsci_port: deadTsci });
  ownLock(server.port);
  const down = await brixel(['rerun', '--port', String(server.port)], { env });
  assert.equal(down.status, 1);
  assert.match(down.stderr, new RegExp(`^ERROR: tsci dev upsert failed: http://127\\.0\\.0\\.1:${server.port}/runframe/api/files/upsert: status code 502\n` +
    'Hint: is tsci dev running\\? check `brixel health`\nError: upsert failed\n$'));

  fs.rmSync(path.join(dir, 'lib', 'index.tsx'));
  const unreadable = await brixel(['rerun', '--port', String(server.port)], { env });
  assert.equal(unreadable.stderr,
    `ERROR: could not read ${path.join(dir, 'lib', 'index.tsx')}: No such file or directory (os error 2)\nError: tsx not readable\n`);

  // a FIFO in its place is refused at once instead of waiting for a writer
  plantSpecial(SPECIAL_FILES[0][1], path.join(dir, 'lib', 'index.tsx'));
  const fifo = await brixel(['rerun', '--port', String(server.port)], { env, timeoutMs: 30000 });
  assert.equal(fifo.stderr,
    `ERROR: could not read ${path.join(dir, 'lib', 'index.tsx')}: not a regular file\nError: tsx not readable\n`);
});

test('a state without project_dir or tsci_port fails without an ERROR line', async () => {
  const env = isolatedEnv();
  const cases = [
    ['{"tsci_port":3040}', "server didn't report project_dir"],
    ['{"project_dir":"/p","tsci_port":-1}', "server didn't report tsci_port"],
    ['{"project_dir":"/p","tsci_port":"3040"}', "server didn't report tsci_port"],
    ['{"project_dir":7,"tsci_port":3040}', "server didn't report project_dir"],
  ];
  for (const [state, message] of cases) {
    const server = await scriptedServer(state);
    const r = await brixel(['rerun', '--port', String(server.port)], { env });
    assert.equal(r.status, 1, state);
    assert.equal(r.stderr, `Error: ${message}\n`, state);
  }
  const notJson = await scriptedServer('<html>');
  const r = await brixel(['rerun', '--port', String(notJson.port)], { env });
  assert.match(r.stderr, /^Error: Failed to read JSON: /);
});

test('acts only for a brixel of this user: the lock must name the process of ours that holds the port', async () => {
  const env = isolatedEnv();
  env.BUILD_LOG = path.join(env.TMPDIR, 'build.jsonl');
  linkBun(env, process.execPath);
  const dir = project();
  const edits = path.join(dir, 'manual-edits.json');
  fs.writeFileSync(edits, '{}');
  const server = await scriptedServer({ project_dir: dir, tsci_port: 9 });
  const lock = pidLockPath(server.port);
  locks.push(lock);
  // A stale lock whose PID now names another live process of ours.
  const reused = startProcess('sleep', ['60']);
  const foreign = `ERROR: the server on port ${server.port} is not a brixel of this user\nError: foreign server\n`;
  // Without a lock nothing tells whose server it is: that is what it says.
  const unverified = `ERROR: there is no lock file ${lock} for the server on port ${server.port}, ` +
    'so it cannot be confirmed as a brixel of this user\nError: unverified server\n';
  const cases = [[null, unverified], ['not a pid', foreign], ['2147483000', foreign], [String(reused.pid), foreign],
    ['fifo', foreign]];
  for (const [content, stderr] of cases) {
    fs.rmSync(lock, { force: true });
    if (content === 'fifo') spawnSync('mkfifo', [lock]);
    else if (content !== null) fs.writeFileSync(lock, content);
    const r = await brixel(['rerun', '--clean', '--port', String(server.port)], { env });
    assert.equal(r.status, 1, String(content));
    assert.equal(r.stdout, '');
    assert.equal(r.stderr, stderr, String(content));
  }
  assert.ok(fs.existsSync(edits), 'nothing was deleted');
  assert.deepEqual(readJsonLines(env.BUILD_LOG), []);
});

describe('rerun --fast with the page open, on the example board\'s real tsci', { timeout: 600000 }, () => {
  const usedPorts = cleanUpAfterFile();

  test('the page reads the new circuit.json (values, nets, drawings) while the model stays', { timeout: 540000 }, async () => {
    const env = startEnv();
    const { dir, port, start, url } = await startRealExample(env, usedPorts);
    const context = await launchBrowser();
    try {
      const page = await openPage(context, url);
      await waitForBoard(page, 180000);
      const cli = (...args) => brixel([...args, '--port', String(port), '--timeout-secs', '30'], { env });
      const resistance = async () => {
        const r = await cli('inspect', 'R1');
        assert.equal(r.status, 0, r.stderr);
        return page.evaluate(() => {
          const card = document.getElementById('inspect-card');
          const keys = Array.from(card.querySelectorAll('.ic-k')).map((el) => el.textContent);
          return card.querySelectorAll('.ic-v')[keys.indexOf('Resistance')].textContent;
        });
      };
      const netNames = async () => {
        const r = await cli('net', '--list');
        assert.equal(r.status, 0, r.stderr);
        return r.stdout.split('\n').slice(1, -1).map((l) => l.trim().split(/\s+group=/)[0]);
      };
      assert.equal(await resistance(), '330 Ω');
      assert.ok((await netNames()).includes('VCC'));
      const selected = await cli('net', 'GND');
      assert.equal(selected.status, 0, selected.stderr);
      const state = () => page.evaluate(() => ({
        meshes: viewer.getScene().meshes.filter((m) => !/^(netTrace-|netVia-|netPad-|plate)/.test(m.name)).length,
        pcb: _pcbLoaded,
        selected: _nets.selected === null ? null : _traceNets.find((n) => n.id === _nets.selected).name,
      }));
      await page.evaluate(() => { _pcbLoaded = true; });
      const before = await state();
      const loads = () => page.consoleLines.filter((l) => l.includes('[3d] GLB loaded')).length;
      const loadsBefore = loads();
      const glb = path.join(dir, 'dist/lib/index/3d.glb');
      const glbBefore = fs.statSync(glb).mtimeMs;

      // the skill guide's own example, with the supply renamed as well
      const tsx = path.join(dir, 'lib/index.tsx');
      fs.writeFileSync(tsx, fs.readFileSync(tsx, 'utf8').replace('resistance="330"', 'resistance="470"').replaceAll('net.VCC', 'net.V5'));
      const r = await brixel(['rerun', '--fast', '--port', String(port)], { env, timeoutMs: 300000 });
      assert.equal(r.status, 0, r.stderr);
      assert.ok(r.stdout.startsWith('OK: streaming `bunx tsci build` — fast (SVG-only)\n'), r.stdout);
      assert.ok(r.stdout.endsWith('OK: build complete; preview tabs reloaded\n'), r.stdout);
      assert.equal(fs.statSync(glb).mtimeMs, glbBefore, 'the fast build leaves the model');

      await waitFor(async () => (await resistance()) === '470 Ω', 60000, 'the new value on the page');
      const names = await netNames();
      assert.ok(names.includes('V5') && !names.includes('VCC'), names.join(', '));
      const after = await state();
      assert.deepEqual(after, { ...before, pcb: false }, 'the model kept, the drawings due, the selected net still selected');
      assert.equal(loads(), loadsBefore, 'no model load');
      assert.ok(page.consoleLines.some((l) => l.includes('[3d] circuit.json changed, model unchanged')));
      assert.deepEqual(page.errors.map(String), []);
    } finally {
      await context.close();
      await stopProcess(start, 'SIGINT');
    }
  });
});
