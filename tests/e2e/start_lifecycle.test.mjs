// A preview of the example board on its real toolchain (bun and tsci dev
// from npm): start, tsci dev answering brixel alone, on loopback, the
// clients, RunFrame through the proxy, a rebuild that writes a new 3d.glb
// and the walkthrough of the changed board, a rebuild that fails on stderr,
// then stop, a second preview beside a killed one, and Ctrl-C, each leaving
// nothing behind; a kill or a hang-up leaving no token file. Runs in a
// loopback-only network namespace.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { describe, test } from 'node:test';
import { brixel, readToken, tokenFile } from '../helpers/run.mjs';
import { withToken } from '../helpers/test_server.mjs';
import {
  alive,
  cleanUpAfterFile,
  copyExampleBuild,
  enterLoopbackNetns,
  exampleProject,
  OTHER_ADDRESS,
  pidLockPath,
  processesMentioning,
  requireExampleToolchain,
  spawnStart,
  startEnv,
  waitFor,
} from '../helpers/start.mjs';

enterLoopbackNetns(import.meta.url);

const usedPorts = cleanUpAfterFile();

const READY = /OK: tsci dev is ready\n/;
const LISTENING = /brixel listening on http:\/\/127\.0\.0\.1:\d+\n/;

async function startExample(dir, env) {
  const { child, port, tsci } = await spawnStart(dir, env, usedPorts);
  await child.waitFor(LISTENING, 90000);
  return { child, port, tsci };
}

// Everything started from the project: tsci dev and what it runs.
function projectProcesses(dir) {
  return processesMentioning(dir);
}

// The health probe allows tsci dev 800 ms, which a busy machine can exceed.
async function waitForHealthy(port) {
  let last;
  await waitFor(async () => {
    last = await brixel(['health', '--port', String(port)]);
    return last.stdout === 'OK: healthy — tsci=true\n';
  }, 30000, `a healthy preview on ${port}`).catch((e) => assert.fail(`${e.message}: ${JSON.stringify(last)}`));
}

async function assertCleanEnd(run, dir) {
  assert.deepEqual(await run.child.exited, { code: 0, signal: null });
  assert.ok(!fs.existsSync(pidLockPath(run.port)), 'lock removed');
  assert.ok(!fs.existsSync(tokenFile(run.port)), 'token removed');
  assert.deepEqual(projectProcesses(dir), [], 'no process of the project left');
}

// A raw request, so the Host header is exactly the one given.
function request(host, port, method, target, { headers = {}, body } = {}) {
  return new Promise((resolve) => {
    const req = http.request({ host, port, method, path: target, headers, timeout: 5000 }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks).toString('utf8') }));
    });
    req.on('timeout', () => req.destroy(new Error('timed out')));
    req.on('error', (e) => resolve({ error: e.code || e.message }));
    req.end(body);
  });
}

// The secret brixel handed its tsci dev, from the environment it started
// with (which only this user can read).
function tsciSecret(pid) {
  const entry = fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').find((e) => e.startsWith('BRIXEL_TSCI_SECRET='));
  return entry?.slice('BRIXEL_TSCI_SECRET='.length);
}

// tsci dev answers brixel alone: its secret, its own Host, brixel's origins.
async function assertBrixelOnly(run, dir, devPid) {
  const { tsci } = run;
  const secret = tsciSecret(devPid);
  assert.match(secret ?? '', /^[0-9a-f]{32}$/);
  const source = path.join(dir, 'lib/index.tsx');
  const before = fs.readFileSync(source, 'utf8');
  const upsert = JSON.stringify({ file_path: 'lib/index.tsx', text_content: '// overwritten\n' });
  const refusal = `This tsci dev answers brixel only: open the preview at http://127.0.0.1:${run.port}/\n`;
  const ours = { 'X-Brixel-Tsci-Secret': secret };
  const cases = [
    [{}, 403],
    [{ 'X-Brixel-Tsci-Secret': '0'.repeat(32) }, 403],
    [{ 'X-Brixel-Tsci-Secret': `${secret}0` }, 403],
    [{ Connection: 'Upgrade', Upgrade: 'websocket' }, 403],
    [ours, 200],
    [{ ...ours, Host: `localhost:${tsci}` }, 200],
    [{ ...ours, Host: `LocalHost:${tsci}` }, 200],
    [{ ...ours, Host: `evil.example:${tsci}` }, 403],
    [{ ...ours, Host: `127.0.0.1:${tsci + 1}` }, 403],
    [{ ...ours, Host: '127.0.0.1' }, 403],
    [{ ...ours, Origin: `http://127.0.0.1:${run.port}` }, 200],
    [{ ...ours, Origin: `http://localhost:${run.port}` }, 200],
    [{ ...ours, Origin: 'http://evil.example' }, 403],
    [{ ...ours, Origin: `http://127.0.0.1:${tsci}` }, 403],
    [{ ...ours, Origin: 'null' }, 403],
  ];
  for (const [headers, want] of cases) {
    const r = await request('127.0.0.1', tsci, 'GET', '/api/files/list', { headers });
    assert.equal(r.status, want, JSON.stringify(headers));
    if (want !== 403) continue;
    assert.equal(r.body, refusal, JSON.stringify(headers));
    const write = await request('127.0.0.1', tsci, 'POST', '/api/files/upsert', {
      headers: { ...headers, 'Content-Type': 'text/plain; application/json' }, body: upsert,
    });
    assert.equal(write.status, 403, JSON.stringify(headers));
  }
  const served = await request('127.0.0.1', tsci, 'GET', '/api/files/get?file_path=lib/index.tsx', { headers: ours });
  assert.equal(JSON.parse(served.body).file.text_content, before);
  assert.equal(fs.readFileSync(source, 'utf8'), before);
  // Nothing listens on the machine's other addresses.
  const others = [['::1', 'IPv6 loopback'], [OTHER_ADDRESS, 'another address of the machine']];
  for (const [host, what] of others) {
    if (!host) continue;
    const r = await request(host, tsci, 'GET', '/');
    assert.equal(r.error, 'ECONNREFUSED', `${what}: ${JSON.stringify(r)}`);
  }
}

describe('the example board on its real toolchain', { timeout: 600000 }, () => {
  test('start, clients, RunFrame, rerun, then stop', { timeout: 400000 }, async () => {
    requireExampleToolchain();
    const env = startEnv();
    const dir = exampleProject(env);
    // Built as committed, so start serves the board and writes its walkthrough.
    copyExampleBuild(dir);
    const run = await startExample(dir, env);
    const base = `http://127.0.0.1:${run.port}`;

    assert.ok(run.child.stdoutText.startsWith(`OK: spawning tsci dev -p ${run.tsci}\n`));
    assert.match(run.child.stdoutText, READY);
    assert.ok(run.child.stdoutText.includes(`OK: brixel running — project=${dir} port=${run.port} tsci_port=${run.tsci}\n`
      + `OK: open http://127.0.0.1:${run.port}/?brixel_token=${readToken(run.port)}\n`));
    assert.ok(!run.child.stdoutText.includes('webview tab'));
    assert.ok(!run.child.stderrText.includes('auto-quote scheduled'));
    assert.ok(run.child.stderrText.includes('Hint: Manufacturing cost:'));
    assert.equal(fs.readFileSync(pidLockPath(run.port), 'utf8'), String(run.child.pid));

    // The child leads its own session: its group is its PID, not ours.
    const devs = processesMentioning(path.join(dir, 'node_modules/.bin/tsci')).filter(([, a]) => a.includes('dev'));
    assert.equal(devs.length, 1);
    const [devPid, devArgs] = devs[0];
    const guard = path.join(env.HOME, '.cache/brixel/tsci-dev-guard.mjs');
    assert.deepEqual(devArgs.slice(1), ['--preload', guard, path.join(dir, 'node_modules/.bin/tsci'), 'dev', '-p', String(run.tsci)]);
    assert.equal(path.basename(devArgs[0]), 'bun');
    const stat = fs.readFileSync(`/proc/${devPid}/stat`, 'utf8').split(') ')[1].split(' ');
    assert.equal(Number(stat[2]), devPid, 'process group');
    assert.equal(Number(stat[3]), devPid, 'session');

    // tsci dev answers brixel alone, on 127.0.0.1 only; the secret is on no
    // command line, in no line start printed and in no page.
    await assertBrixelOnly(run, dir, devPid);
    const secret = tsciSecret(devPid);
    assert.ok(!devArgs.some((a) => a.includes(secret)));
    assert.ok(!run.child.stdoutText.includes(secret) && !run.child.stderrText.includes(secret));

    const status = await brixel(['status', '--port', String(run.port)]);
    assert.equal(status.stdout, `OK: running — project=${dir} tsci_port=${run.tsci} port=${run.port}\n`);
    const json = JSON.parse((await brixel(['status', '--json', '--port', String(run.port)])).stdout);
    assert.equal(json.project_name, 'soic-blinker');
    assert.equal(json.glb_mtime_ms, 0);
    await waitForHealthy(run.port);

    // RunFrame through the proxy: the rewritten page, its script and its API.
    const page = await fetch(`${base}/runframe/`, withToken(base));
    assert.equal(page.status, 200);
    const html = await page.text();
    assert.ok(html.includes('window.TSCIRCUIT_FILESERVER_API_BASE_URL = "api";'), html);
    assert.ok(!html.includes(secret));
    assert.ok(html.includes(`src="standalone.min.js?brixel_token=${readToken(run.port)}"`));
    const script = await fetch(`${base}/runframe/standalone.min.js`, withToken(base));
    assert.equal(script.status, 200);
    assert.match(script.headers.get('content-type'), /javascript/);
    assert.ok((await script.arrayBuffer()).byteLength > 100000);
    const files = await (await fetch(`${base}/runframe/api/files/list`, withToken(base))).json();
    assert.ok(files.file_list.some((f) => f.file_path === 'lib/index.tsx'));
    // Dot segments, plain or encoded, and repeated slashes, sent as they are:
    // a file above the project is refused and never written, the same file
    // inside it is (an encoded slash is refused either way).
    const upsertHeaders = { 'X-Brixel-Token': readToken(run.port), 'Content-Type': 'application/json' };
    // [the path after /runframe/, whether it reaches tsci dev]
    const dotted = [
      ['./api/files/upsert', true], ['%2e/api/files/upsert', true], ['%2E/api/files/upsert', true],
      ['x/../api/files/upsert', true], ['/api/files/upsert', true], ['api/./files/upsert', true],
      ['api/files/../files/upsert', true], ['.%2fapi/files/upsert', false],
    ];
    const above = (i) => path.join(path.dirname(dir), `dotted-${i}.txt`);
    const inside = (i) => path.join(dir, 'dotted', `${i}.txt`);
    for (const [i, [rest, passes]] of dotted.entries()) {
      const upsert = (file_path) => request('127.0.0.1', run.port, 'POST', `/runframe/${rest}`,
        { headers: upsertHeaders, body: JSON.stringify({ file_path, text_content: `${rest}\n` }) });
      assert.equal((await upsert(path.relative(dir, above(i)))).status, 400, rest);
      assert.equal((await upsert(path.relative(dir, inside(i)))).status, passes ? 200 : 400, rest);
    }
    await waitFor(() => dotted.every(([, passes], i) => !passes || fs.existsSync(inside(i))), 30000, 'the files inside the project');
    for (const [i, [rest, passes]] of dotted.entries()) {
      assert.ok(!fs.existsSync(above(i)), rest);
      if (passes) assert.equal(fs.readFileSync(inside(i), 'utf8'), `${rest}\n`);
      else assert.ok(!fs.existsSync(inside(i)), rest);
    }

    // The walkthrough of the board as first built.
    const walkthrough = path.join(dir, 'walkthrough.json');
    const steps = () => JSON.stringify(JSON.parse(fs.readFileSync(walkthrough, 'utf8')).steps);
    assert.ok(run.child.stderrText.includes(`[walkthrough] auto-regenerating ${walkthrough}: walkthrough.json missing\n`), run.child.stderrText);
    assert.ok(steps().includes('"R1"'));

    // /rerun with a part renamed: the edited source reaches tsci dev, the
    // build writes a new model and the walkthrough follows the new board.
    const source = path.join(dir, 'lib/index.tsx');
    const marker = `// edited by the rerun test ${Date.now()}\n`;
    fs.writeFileSync(source, fs.readFileSync(source, 'utf8').replace(/\bR1\b/g, 'R7') + marker);
    const glb = path.join(dir, 'dist/lib/index/3d.glb');
    const before = fs.existsSync(glb) ? fs.statSync(glb).mtimeMs : 0;
    const rerun = await fetch(`${base}/rerun`, withToken(base, { method: 'POST', body: '' }));
    assert.equal(rerun.status, 204);
    const served = await (await fetch(`${base}/runframe/api/files/get?file_path=lib/index.tsx`, withToken(base))).json();
    assert.ok(JSON.stringify(served).includes('edited by the rerun test'), JSON.stringify(served).slice(0, 300));
    const building = () => processesMentioning(path.join(dir, 'node_modules/.bin/tsci')).some(([, a]) => a.includes('build'));
    await waitFor(() => fs.existsSync(glb) && fs.statSync(glb).mtimeMs > before && !building(), 240000, 'a new 3d.glb');
    const model = fs.readFileSync(glb);
    assert.equal(model.toString('latin1', 0, 4), 'glTF');
    assert.equal(model.readUInt32LE(8), model.length);
    const circuitSha = () => crypto.createHash('sha256').update(fs.readFileSync(path.join(dir, 'dist/lib/index/circuit.json'))).digest('hex');
    await waitFor(() => JSON.parse(fs.readFileSync(walkthrough, 'utf8'))._meta.circuit_json_sha256 === circuitSha(), 30000, 'the walkthrough of the new board');
    assert.ok(steps().includes('"R7"') && !steps().includes('"R1"'), steps());
    assert.ok(run.child.stderrText.includes("[walkthrough] step references refdes 'R1' which is not in circuit.json\n"), run.child.stderrText);

    assert.equal((await brixel(['reload', '--port', String(run.port)])).stdout, 'OK: reload triggered\n');
    const stamped = JSON.parse((await brixel(['status', '--json', '--port', String(run.port)])).stdout);
    assert.equal(stamped.glb_mtime_ms, Math.floor(fs.statSync(glb).mtimeMs));

    // A syntax error: the build's failure reaches the server's stderr.
    fs.appendFileSync(source, 'export const broken = <<<;\n');
    assert.equal((await fetch(`${base}/rerun?fast=1`, withToken(base, { method: 'POST', body: '' }))).status, 204);
    await run.child.waitFor(/\[rerun\] tsci build failed \(exit 1\)\n/, 240000);
    await waitFor(() => !building(), 30000, 'the failed build to end');
    assert.match(run.child.stderrText, /\[rerun\] {3}error: Unexpected <</);

    assert.equal((await brixel(['stop', '--port', String(run.port)])).stdout, 'OK: stopped\n');
    await assertCleanEnd(run, dir);
    assert.ok(!alive(devPid));
    assert.ok(run.child.stderrText.includes('shutdown requested\n'));

    const again = await brixel(['stop', '--port', String(run.port)]);
    assert.equal(again.status, 1);
    assert.ok(again.stderr.endsWith('Error: stop failed\n'));
  });

  test('a second start of the project spares the first preview; kill -9 of start leaves no tsci dev', { timeout: 300000 }, async () => {
    requireExampleToolchain();
    const env = startEnv();
    const dir = exampleProject(env);
    const devs = () => processesMentioning(path.join(dir, 'node_modules/.bin/tsci')).filter(([, a]) => a.includes('dev'));
    const first = await startExample(dir, env);
    const [[firstDev]] = devs();
    const second = await startExample(dir, env);
    assert.ok(!second.child.stderrText.includes('stale tsci dev'), second.child.stderrText);
    assert.ok(alive(firstDev));
    await waitForHealthy(first.port);

    process.kill(first.child.pid, 'SIGKILL');
    await first.child.exited;
    await waitFor(() => !alive(firstDev), 5000, 'the killed preview\'s tsci dev to end');
    assert.equal(devs().length, 1, 'the second preview keeps its own');
    await waitForHealthy(second.port);
    process.kill(second.child.pid, 'SIGINT');
    await assertCleanEnd(second, dir);
  });

  test('kill -TERM and a hang-up end start by that signal and leave no token file', { timeout: 300000 }, async () => {
    requireExampleToolchain();
    const env = startEnv();
    const dir = exampleProject(env);
    for (const signal of ['SIGTERM', 'SIGHUP']) {
      const run = await startExample(dir, env);
      assert.ok(fs.existsSync(tokenFile(run.port)), `${signal}: a token file while it serves`);
      process.kill(run.child.pid, signal);
      assert.deepEqual(await run.child.exited, { code: null, signal });
      assert.ok(!fs.existsSync(tokenFile(run.port)), `${signal}: token removed`);
      // Like any end but the stop, it leaves the lock for the next start to
      // find stale.
      assert.ok(fs.existsSync(pidLockPath(run.port)), `${signal}: lock left`);
    }
  });

  test('Ctrl-C stops tsci dev and its group, removes the lock and exits 0', { timeout: 200000 }, async () => {
    requireExampleToolchain();
    const env = startEnv();
    const dir = exampleProject(env);
    const run = await startExample(dir, env);
    assert.ok(projectProcesses(dir).length >= 1);
    process.kill(run.child.pid, 'SIGINT');
    await assertCleanEnd(run, dir);
    assert.ok(run.child.stderrText.endsWith('\nreceived SIGINT, stopping tsci dev\n'));
  });
});
