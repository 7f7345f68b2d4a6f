// `brixel start` step by step with a stand-in tsci dev (fast, and able to
// misbehave): project checks, lock refusal and planted locks, a taken tsci
// port, the host tab, the auto-quote, the readiness wait, Ctrl-C and kill -9,
// failures after the spawn, the stale sweep beside a live preview, the
// RunFrame bridge and the rebuild route. Runs in a loopback-only network
// namespace.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import { brixel, brixelProcess, freePort, readToken, sleep, startProcess, stopProcess, tempDir, tokenFile } from '../helpers/run.mjs';
import {
  STAND_INS, WEB_VIEW_PANE, alive, cleanUpAfterFile, enterLoopbackNetns, pidLockPath, processesMentioning,
  readJsonLines, standInProject, startEnv, waitFor,
} from '../helpers/start.mjs';

enterLoopbackNetns(import.meta.url);

const usedPorts = cleanUpAfterFile();

async function ports() {
  const port = await freePort();
  let tsci = await freePort();
  while (tsci === port) tsci = await freePort();
  usedPorts.push(port);
  return { port, tsci };
}

// Starts a preview of `project` and waits for its listening line.
async function startPreview(project, env, { port, tsci }, extra = ['--no-open', '--no-auto-quote'], opts = {}) {
  const child = brixelProcess(['start', project, '--port', String(port), '--tsci-port', String(tsci), ...extra], { env, ...opts });
  await child.waitFor(/brixel listening on http:\/\/127\.0\.0\.1:\d+\n/, 30000);
  return child;
}

async function waitGone(pid, ms = 5000) {
  const end = Date.now() + ms;
  while (alive(pid) && Date.now() < end) await sleep(50);
  return !alive(pid);
}

function tsciDevOf(project) {
  return processesMentioning(path.join(project, 'node_modules/.bin/tsci')).filter(([, args]) => args.includes('dev'));
}

// A raw request, so methods and headers stay exactly as given; the token
// from the port's file goes along unless `token` says otherwise.
function request(port, method, target, { body, headers = {}, token = readToken(port) } = {}) {
  if (token) headers = { 'X-Brixel-Token': token, ...headers };
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method, path: target, headers }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString('utf8') }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

describe('project checks', () => {
  test('a path that does not exist', async () => {
    const r = await brixel(['start', '/nonexistent/brixel-board'], { env: startEnv() });
    assert.equal(r.status, 1);
    assert.equal(r.stdout, '');
    assert.equal(r.stderr, 'Error: project dir /nonexistent/brixel-board does not exist: No such file or directory (os error 2)\n');
  });

  test('a folder without package.json or tscircuit.config.json writes no lock', async () => {
    const env = startEnv();
    const { port } = await ports();
    const dir = standInProject(env);
    const cases = [
      ['package.json', 'has no package.json', 'point start at a tscircuit project root, not a subdirectory'],
      ['tscircuit.config.json', 'has no tscircuit.config.json', 'run tscircuit-cli init first, or create tscircuit.config.json by hand'],
    ];
    for (const [file, error, hint] of cases) {
      const saved = fs.readFileSync(path.join(dir, file));
      fs.rmSync(path.join(dir, file));
      const r = await brixel(['start', dir, '--port', String(port)], { env });
      fs.writeFileSync(path.join(dir, file), saved);
      assert.equal(r.status, 1);
      assert.equal(r.stderr, `ERROR: ${dir} ${error}\nHint: ${hint}\nError: missing ${file}\n`);
      assert.ok(!fs.existsSync(pidLockPath(port)));
    }
  });

  test('a start that could not spawn tsci dev or open its tab fails before any OK line and writes no lock', async () => {
    const noBunPath = tempDir('brixel-empty-path-');
    const cases = [
      ['tsci missing', (dir) => fs.rmSync(path.join(dir, 'node_modules/.bin/tsci')), (env) => env,
        (dir) => `Error: tsci not found at ${dir}/node_modules/.bin/tsci; run \`bun install\` in the project first\n`],
      // No ~/.bun/bin/bun and none on PATH.
      ['bun missing', () => {}, (env) => { fs.rmSync(path.join(env.HOME, '.bun'), { recursive: true }); return { ...env, PATH: `${STAND_INS}:${noBunPath}` }; },
        () => 'ERROR: bun not found — install bun (~/.bun/bin/bun) or put it on PATH\nError: bun not found\n'],
      // The tab is to be opened (no --no-open) and there is no velk-cli.
      ['velk-cli missing', () => {}, (env) => ({ ...env, PATH: process.env.PATH }),
        () => 'Error: velk-cli not found on PATH (the Ostrel workspace tool that opens the viewer tab); pass --no-open to skip the tab\n'],
    ];
    for (const [name, breakProject, breakEnv, stderr] of cases) {
      const base = startEnv();
      const { port, tsci } = await ports();
      const dir = standInProject(base);
      breakProject(dir);
      const env = breakEnv(base);
      const r = await brixel(['start', dir, '--port', String(port), '--tsci-port', String(tsci)], { env });
      assert.deepEqual([r.status, r.signal], [1, null], name);
      assert.equal(r.stdout, '', name);
      assert.equal(r.stderr, stderr(dir), name);
      assert.ok(!fs.existsSync(pidLockPath(port)), name);
      assert.ok(!fs.existsSync(tokenFile(port)), name);
      assert.deepEqual(tsciDevOf(dir), [], name);
    }
  });

  test('a bun that cannot be started fails the spawn right after the version check began', async () => {
    const env = startEnv();
    const { port, tsci } = await ports();
    const dir = standInProject(env);
    // Found, but no program: a folder.
    fs.rmSync(path.join(env.HOME, '.bun/bin/bun'));
    fs.mkdirSync(path.join(env.HOME, '.bun/bin/bun'));
    // Repeated: the process ends while the version check may still be
    // inside the HTTP client, which must not crash it.
    for (let i = 0; i < 15; i++) {
      const r = await brixel(['start', dir, '--port', String(port), '--tsci-port', String(tsci)], { env });
      assert.deepEqual([r.status, r.signal], [1, null]);
      assert.equal(r.stdout, `OK: spawning tsci dev -p ${tsci}\n`);
      assert.equal(r.stderr, 'Error: failed to spawn bun tsci dev: Permission denied (os error 13)\n');
      assert.ok(!fs.existsSync(pidLockPath(port)));
      assert.ok(!fs.existsSync(tokenFile(port)));
    }
  });
});

describe('the token folder', () => {
  // Another user can be made the folder's owner only by root.
  const foreignOwner = process.getuid() === 0 ? false : 'needs root to give the folder to a second user';
  // [what, how the folder is made, why it is refused, skip]
  const cases = [
    ['a link', (folder, elsewhere) => fs.symlinkSync(elsewhere, folder), 'it is a symbolic link'],
    ['group-writable', (folder) => { fs.mkdirSync(folder); fs.chmodSync(folder, 0o770); }, 'other users can write to it'],
    ['writable by all', (folder) => { fs.mkdirSync(folder); fs.chmodSync(folder, 0o1777); }, 'other users can write to it'],
    ['another user\'s', (folder) => { fs.mkdirSync(folder, { mode: 0o700 }); fs.chownSync(folder, 65534, 65534); },
      'it belongs to another user (uid 65534)', foreignOwner],
  ];
  // [where, the environment, its token folder]: the runtime folder, or
  // without one a private folder in the home folder (never a name in /tmp
  // that another user could take first).
  const places = [
    ['XDG_RUNTIME_DIR', () => {
      const runtime = tempDir('brixel-runtime-');
      return [startEnv({ XDG_RUNTIME_DIR: runtime }), path.join(runtime, 'brixel')];
    }],
    ['the home folder', () => {
      const env = startEnv();
      delete env.XDG_RUNTIME_DIR;
      return [env, path.join(env.HOME, '.cache/brixel/run')];
    }],
  ];
  for (const [where, place] of places) {
    for (const [what, make, why, skip] of cases) {
      test(`a token folder in ${where} that is ${what} is refused, nothing left behind`, { skip }, async () => {
        const [env, folder] = place();
        const { port, tsci } = await ports();
        const dir = standInProject(env);
        const elsewhere = tempDir('brixel-elsewhere-');
        fs.mkdirSync(path.dirname(folder), { recursive: true });
        make(folder, elsewhere);
        const r = await brixel(['start', dir, '--port', String(port), '--tsci-port', String(tsci), '--no-open', '--no-auto-quote'], { env });
        assert.deepEqual([r.status, r.signal], [1, null]);
        assert.equal(r.stdout, '');
        assert.equal(r.stderr, `ERROR: refusing token folder ${folder}: ${why}\n`
          + `Hint: brixel keeps its access tokens in ${folder}, which must be a private folder of yours (mode 0700)\n`
          + 'Error: unusable token folder\n');
        assert.ok(!fs.existsSync(pidLockPath(port)));
        assert.deepEqual(fs.readdirSync(elsewhere), []);
        if (!fs.lstatSync(folder).isSymbolicLink()) assert.deepEqual(fs.readdirSync(folder), []);
        assert.deepEqual(tsciDevOf(dir), []);
      });
    }
  }

  test('without XDG_RUNTIME_DIR the token lives in the home folder, where the clients find it', async () => {
    const env = startEnv();
    delete env.XDG_RUNTIME_DIR;
    const p = await ports();
    const dir = standInProject(env);
    const child = await startPreview(dir, env, p);
    const folder = path.join(env.HOME, '.cache/brixel/run');
    assert.deepEqual(fs.readdirSync(folder), [`brixel-${p.port}.token`]);
    assert.equal(fs.statSync(folder).mode & 0o7777, 0o700);
    const token = fs.readFileSync(path.join(folder, `brixel-${p.port}.token`), 'utf8');
    assert.ok(child.stdoutText.includes(`OK: open http://127.0.0.1:${p.port}/?brixel_token=${token}\n`));
    const status = await brixel(['status', '--port', String(p.port)], { env });
    assert.equal(status.stdout, `OK: running — project=${dir} tsci_port=${p.tsci} port=${p.port}\n`, status.stderr);
    assert.equal((await brixel(['stop', '--port', String(p.port)], { env })).stdout, 'OK: stopped\n');
    assert.deepEqual(await child.exited, { code: 0, signal: null });
    assert.deepEqual(fs.readdirSync(folder), []);
  });
});

describe('a normal start', () => {
  test('prints its lines in order, opens the tab, schedules the quote and writes the lock', async () => {
    const env = startEnv({ PATH: `${path.join(STAND_INS, 'quick-sleep')}:${STAND_INS}:${process.env.PATH}` });
    const p = await ports();
    // A quote in the path must reach the quote tool inside one argument.
    const dir = standInProject(env, "bob's board");
    const child = await startPreview('.', env, p, ['--tab-name', 'board view'], { cwd: dir });
    const lock = fs.readFileSync(pidLockPath(p.port), 'utf8');
    assert.equal(lock, String(child.pid));
    assert.deepEqual(fs.readdirSync('/tmp').filter((n) => n.startsWith(`brixel-${p.port}.`)), [`brixel-${p.port}.pid`]);
    // the token: 32 hex digits, the file 0600 in a 0700 folder of the user's runtime folder
    const tokens = path.join(process.env.XDG_RUNTIME_DIR, 'brixel');
    assert.equal(tokenFile(p.port), path.join(tokens, `brixel-${p.port}.token`));
    assert.deepEqual(fs.readdirSync(tokens), [`brixel-${p.port}.token`]);
    assert.equal(fs.statSync(tokens).mode & 0o7777, 0o700);
    assert.equal(fs.statSync(tokenFile(p.port)).mode & 0o7777, 0o600);
    const token = fs.readFileSync(tokenFile(p.port), 'utf8');
    assert.match(token, /^[0-9a-f]{32}$/);

    const out = child.stdoutText.split('\n');
    assert.equal(out[0], `OK: spawning tsci dev -p ${p.tsci}`);
    assert.equal(out[1], `tsci stand-in dev on ${p.tsci} (ready)`);
    assert.deepEqual(out.slice(2), [
      'OK: tsci dev is ready',
      'velk-cli: tab added',
      "OK: webview tab 'board view' created",
      `OK: brixel running — project=${dir} port=${p.port} tsci_port=${p.tsci}`,
      `OK: open http://127.0.0.1:${p.port}/?brixel_token=${token}`,
      '',
    ]);
    const err = child.stderrText.split('\n').filter((l) => !l.startsWith('listing tabs'));
    assert.equal(err.length, 7);
    assert.ok(err[0].startsWith('Hint: Before shipping, run `brixel lint`'));
    assert.ok(err[1].startsWith('Hint: Edited lib/index.tsx?'));
    assert.ok(err[2].startsWith('Hint: Placing many repeated parts'));
    assert.ok(err[3].startsWith('Hint: Manufacturing cost:'));
    assert.equal(err[4], 'Hint: auto-quote scheduled: the Korvane quote for this board will open in ~2 min (--no-auto-quote to disable).');
    assert.equal(err[5], `brixel listening on http://127.0.0.1:${p.port}`);

    const velk = readJsonLines(env.VELK_CLI_LOG);
    assert.equal(velk.length, 2);
    assert.deepEqual(velk[1].slice(0, 11), ['ostrel', 'workspace', 'add-tab', '--panel-id', 'pane-web-1',
      '--panel-type', WEB_VIEW_PANE, '--display-name', 'board view', '--display-icon', 'mdi:chip']);
    // The tab's address holds a single-use ticket from the server, never the token.
    const ticket = new RegExp(`^\\{"url":"http://127\\.0\\.0\\.1:${p.port}/\\?_cb=\\d+&brixel_ticket=([0-9a-f]{32})"\\}$`)
      .exec(velk[1][12])?.[1];
    assert.ok(ticket, velk[1][12]);
    const exchange = () => request(p.port, 'POST', `/ticket/exchange?brixel_ticket=${ticket}`, { token: null });
    const traded = await exchange();
    assert.deepEqual([traded.status, traded.body], [200, JSON.stringify({ token })]);
    assert.equal((await exchange()).status, 403);

    // sleep is the stand-in here, so the quote runs at once.
    const end = Date.now() + 5000;
    while (readJsonLines(env.VELK_QUOTE_LOG).length === 0 && Date.now() < end) await sleep(50);
    assert.deepEqual(readJsonLines(env.VELK_QUOTE_LOG), [['quote-project', dir, '--qty', '1']]);

    assert.equal((await brixel(['stop', '--port', String(p.port)])).stdout, 'OK: stopped\n');
    assert.deepEqual(await child.exited, { code: 0, signal: null });
    assert.ok(!fs.existsSync(pidLockPath(p.port)));
    assert.ok(!fs.existsSync(tokenFile(p.port)), 'token removed');
    assert.deepEqual(tsciDevOf(dir), []);
  });

  test('a second start on the port is refused and the first keeps serving', async () => {
    const env = startEnv();
    const p = await ports();
    const first = await startPreview(standInProject(env), env, p);
    const other = standInProject(env, 'other-board');
    const r = await brixel(['start', other, '--port', String(p.port), '--tsci-port', String(await freePort())], { env });
    assert.equal(r.status, 1);
    assert.equal(r.stdout, '');
    assert.equal(r.stderr, `ERROR: another brixel is already running (PID ${first.pid}) on port ${p.port}. Use \`brixel stop\` or \`kill ${first.pid}\` to free it first.\n`
      + 'Hint: use `brixel stop` to clean up the previous instance\n'
      + `Error: port ${p.port} already in use by another brixel\n`);
    assert.deepEqual(tsciDevOf(other), []);
    assert.equal((await brixel(['health', '--port', String(p.port)])).status, 0);
    await stopProcess(first, 'SIGINT');
  });

  // The loser must fail without touching the winner's lock, token or tsci
  // dev; so must a later start that finds no lock, and the sweep of a start
  // of the project on another port.
  test('two starts racing on one port: the survivor keeps its lock, its token and its tsci dev', async () => {
    const LOST = /^ERROR: (another brixel is already running \(PID (\d+)\) on port \d+\.|failed to bind 127\.0\.0\.1:\d+: Address already in use)/;
    for (let round = 0; round < 3; round++) {
      const env = startEnv();
      const dir = standInProject(env);
      const p = await ports();
      const [tsciA, tsciB] = [await freePort(), await freePort()];
      const racers = [tsciA, tsciB].map((tsci) => brixelProcess(
        ['start', dir, '--port', String(p.port), '--tsci-port', String(tsci), '--no-open', '--no-auto-quote'], { env }));
      const loser = await Promise.race(racers.map((c) => c.exited.then(() => c)));
      const survivor = racers.find((c) => c !== loser);
      assert.deepEqual(await loser.exited, { code: 1, signal: null });
      await loser.waitFor(/Error: [^\n]*\n$/, 5000);
      assert.equal(loser.stdoutText, '', round);
      const lost = loser.stderrText.match(LOST);
      assert.ok(lost, loser.stderrText);
      if (lost[2]) assert.equal(Number(lost[2]), survivor.pid);
      assert.ok(!loser.stderrText.includes('stale tsci dev'), loser.stderrText);

      await survivor.waitFor(/brixel listening on http:\/\/127\.0\.0\.1:\d+\n/, 30000);
      const lock = pidLockPath(p.port);
      assert.equal(fs.readFileSync(lock, 'utf8'), String(survivor.pid), round);
      const token = survivor.stdoutText.match(/brixel_token=([0-9a-f]{32})\n/)[1];
      assert.equal(readToken(p.port), token, round);
      const devs = tsciDevOf(dir);
      assert.equal(devs.length, 1, round);
      const [[dev]] = devs;

      // Without the lock: a later start on the port fails on the port and
      // sweeps nothing; one on another port sweeps, and spares the live
      // brixel's child.
      fs.renameSync(lock, `${lock}.away`);
      const later = await brixel(['start', dir, '--port', String(p.port), '--tsci-port', String(await freePort()), '--no-open'], { env });
      assert.equal(later.status, 1);
      assert.ok(later.stderr.startsWith(`ERROR: failed to bind 127.0.0.1:${p.port}: Address already in use`), later.stderr);
      const beside = await startPreview(dir, env, await ports());
      await stopProcess(beside, 'SIGINT');
      for (const other of [later.stderr, beside.stderrText]) assert.ok(!other.includes('stale tsci dev'), other);
      assert.ok(alive(dev), 'the survivor\'s tsci dev lives');
      fs.renameSync(`${lock}.away`, lock);

      const status = await brixel(['status', '--port', String(p.port)], { env });
      assert.equal(status.stdout, `OK: running — project=${dir} tsci_port=${[tsciA, tsciB][racers.indexOf(survivor)]} port=${p.port}\n`);
      assert.equal((await brixel(['stop', '--port', String(p.port)], { env })).stdout, 'OK: stopped\n');
      assert.deepEqual(await survivor.exited, { code: 0, signal: null });
      assert.ok(!fs.existsSync(lock) && !fs.existsSync(tokenFile(p.port)), 'the survivor removes its own files');
      assert.ok(await waitGone(dev));
    }
  });

  test('a version that differs from the registry prints one HINT line', async () => {
    const registry = http.createServer((req, res) => {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(req.url === '/@tscircuit/cli/latest' ? '{"version":"0.1.101"}' : '{}');
    });
    await new Promise((r) => registry.listen(0, '127.0.0.1', r));
    after(() => registry.close());
    const env = startEnv({ npm_config_registry: `http://127.0.0.1:${registry.address().port}` });
    const dir = standInProject(env);
    fs.mkdirSync(path.join(dir, 'node_modules/@tscircuit/cli'), { recursive: true });
    fs.writeFileSync(path.join(dir, 'node_modules/@tscircuit/cli/package.json'), '{"version":"0.1.100"}');
    const child = await startPreview(dir, env, await ports());
    await child.waitFor(/HINT: /, 5000);
    assert.ok(child.stderrText.includes('HINT: @tscircuit/cli is out of date (installed 0.1.100, latest 0.1.101). Run `brixel upgrade` to refresh.\n'));
    await stopProcess(child, 'SIGINT');
  });
});

describe('stopping', () => {
  test('Ctrl-C stops a tsci dev that ignores SIGTERM, removes the lock and exits 0', async () => {
    const env = startEnv({ STANDIN_TSCI_MODE: 'ignore-term' });
    const p = await ports();
    const dir = standInProject(env);
    const child = await startPreview(dir, env, p);
    const [[devPid]] = tsciDevOf(dir);
    process.kill(child.pid, 'SIGINT');
    // A second Ctrl-C inside the 400 ms pause changes nothing.
    await sleep(100);
    process.kill(child.pid, 'SIGINT');
    assert.deepEqual(await child.exited, { code: 0, signal: null });
    assert.ok(child.stderrText.endsWith('\nreceived SIGINT, stopping tsci dev\n'), child.stderrText);
    assert.ok(await waitGone(devPid, 1000));
    assert.ok(!fs.existsSync(pidLockPath(p.port)));
  });

  test('Ctrl-C during the readiness wait stops the child and exits 0', async () => {
    const env = startEnv({ STANDIN_TSCI_MODE: 'never' });
    const p = await ports();
    const dir = standInProject(env);
    const child = brixelProcess(['start', dir, '--port', String(p.port), '--tsci-port', String(p.tsci), '--no-open', '--no-auto-quote'], { env });
    await child.waitFor(/stand-in dev on/, 10000);
    await sleep(1000);
    process.kill(child.pid, 'SIGINT');
    assert.deepEqual(await child.exited, { code: 0, signal: null });
    assert.deepEqual(tsciDevOf(dir), []);
    assert.ok(!fs.existsSync(pidLockPath(p.port)));
  });

  test('a tsci dev that never answers fails the start after 30 s and is stopped', { timeout: 60000 }, async () => {
    const env = startEnv({ STANDIN_TSCI_MODE: 'never' });
    const p = await ports();
    const dir = standInProject(env);
    const r = await brixel(['start', dir, '--port', String(p.port), '--tsci-port', String(p.tsci), '--no-open'], { env, timeoutMs: 50000 });
    assert.equal(r.status, 1);
    assert.ok(r.stderr.endsWith(`Error: tsci dev did not become ready on port ${p.tsci} within 30s\n`), r.stderr);
    assert.ok(!r.stdout.includes('tsci dev is ready'));
    assert.deepEqual(tsciDevOf(dir), []);
    assert.ok(!fs.existsSync(pidLockPath(p.port)));
  });

  test('a tsci dev that exits before it answers fails the start at once, naming how it ended', async () => {
    const env = startEnv({ STANDIN_TSCI_MODE: 'exit' });
    const p = await ports();
    const dir = standInProject(env);
    const began = Date.now();
    const r = await brixel(['start', dir, '--port', String(p.port), '--tsci-port', String(p.tsci), '--no-open'], { env, timeoutMs: 50000 });
    assert.equal(r.status, 1);
    assert.ok(Date.now() - began < 20000, 'well before the 30 s wait is over');
    assert.ok(r.stderr.endsWith(`Error: tsci dev exited (exit status: 1) before it answered on port ${p.tsci}\n`), r.stderr);
    assert.ok(!r.stdout.includes('tsci dev is ready'));
    // Its own words are out before start ends.
    assert.ok(r.stdout.includes(`tsci stand-in dev on ${p.tsci} (exit)\n`), r.stdout);
    assert.deepEqual(tsciDevOf(dir), []);
    assert.ok(!fs.existsSync(pidLockPath(p.port)));
  });

  test('failures after the spawn take the child down: add-tab refused, no web-view pane, port taken', async () => {
    const blocker = http.createServer(() => {});
    await new Promise((r) => blocker.listen(0, '127.0.0.1', r));
    after(() => blocker.close());
    const cases = [
      ['add-tab refused', { VELK_CLI_ADD_TAB_STATUS: '1' }, [],
        "Error: velk-cli workspace add-tab failed (is another tab already named 'brixel'? pass --tab-name to override)\n"],
      ['no web-view pane', { VELK_CLI_TABS: JSON.stringify({ tabs: [{ panelType: 'velk/terminal', panelId: 't' }] }) }, [],
        'Error: no existing Web View pane found. Split a new pane with `velk-cli ostrel workspace split` or open any web view tab first, then re-run `brixel start`. (Refusing to place over non-web-view panes per the \'never cover VS Code\' rule.)\n'],
      ['port taken', {}, ['--no-open'], `Error: failed to bind 127.0.0.1:${blocker.address().port}: `],
    ];
    for (const [name, extraEnv, flags, error] of cases) {
      const env = startEnv(extraEnv);
      const p = name === 'port taken' ? { port: blocker.address().port, tsci: await freePort() } : await ports();
      const dir = standInProject(env);
      const r = await brixel(['start', dir, '--port', String(p.port), '--tsci-port', String(p.tsci), '--no-auto-quote', ...flags], { env });
      assert.equal(r.status, 1, name);
      assert.ok(r.stderr.includes(error), `${name}: ${r.stderr}`);
      // The port is bound before any success line: a taken one spawns nothing.
      assert.ok(!r.stdout.includes('brixel running'), name);
      if (name === 'port taken') {
        assert.equal(r.stdout, '', name);
        assert.ok(r.stderr.startsWith(`ERROR: failed to bind 127.0.0.1:${p.port}: `), `${name}: ${r.stderr}`);
        assert.ok(r.stderr.includes(`Hint: another program listens on port ${p.port}; pass --port to use another one\n`), r.stderr);
      }
      assert.ok(!r.stderr.includes('brixel listening'), name);
      assert.deepEqual(tsciDevOf(dir), [], name);
      assert.ok(!fs.existsSync(pidLockPath(p.port)), name);
    }
  });

  test('kill -9 of start takes its tsci dev along; the next start removes the stale lock and sweeps an orphan', async () => {
    const env = startEnv({ STANDIN_TSCI_MODE: 'ignore-term' });
    const p = await ports();
    const dir = standInProject(env);
    const first = await startPreview(dir, env, p);
    const [[oldDev]] = tsciDevOf(dir);
    process.kill(first.pid, 'SIGKILL');
    await first.exited;
    assert.ok(await waitGone(oldDev), 'tsci dev ended with its brixel');
    assert.equal(fs.readFileSync(pidLockPath(p.port), 'utf8'), String(first.pid));

    // An orphan as older versions left them: the old command line, no brixel parent.
    const tsci = path.join(dir, 'node_modules/.bin/tsci');
    const orphan = startProcess(path.join(env.HOME, '.bun/bin/bun'), [tsci, 'dev', '-p', String(await freePort())], { env, cwd: dir });
    await orphan.waitFor(/stand-in dev on/);
    const second = await startPreview(dir, env, { port: p.port, tsci: await freePort() });
    assert.ok(second.stderrText.startsWith('brixel: found 1 stale tsci dev process(es) from a prior run — cleaning up...\n'
      + `brixel: pre-flight SIGTERM sent to stale tsci dev PID ${orphan.pid}\n`
      + `brixel: pre-flight SIGKILL sent to stubborn tsci dev PID ${orphan.pid}\n`), second.stderrText);
    assert.ok(!second.stderrText.includes('already running'));
    assert.deepEqual(await orphan.exited, { code: null, signal: 'SIGKILL' });
    assert.equal(fs.readFileSync(pidLockPath(p.port), 'utf8'), String(second.pid));
    await stopProcess(second, 'SIGINT');
  });

  test('a second start of the project on other ports leaves the first preview and its tsci dev alone', async () => {
    const env = startEnv();
    const dir = standInProject(env);
    const first = await startPreview(dir, env, await ports());
    const [[firstDev]] = tsciDevOf(dir);
    const second = await startPreview(dir, env, await ports());
    assert.ok(!second.stderrText.includes('stale tsci dev'), second.stderrText);
    assert.ok(alive(firstDev));
    assert.equal(tsciDevOf(dir).length, 2);
    // Stopping the second spares the first's child too.
    await stopProcess(second, 'SIGINT');
    assert.ok(!second.stderrText.includes('stale tsci dev'), second.stderrText);
    assert.ok(alive(firstDev));
    await stopProcess(first, 'SIGINT');
    assert.ok(await waitGone(firstDev));
  });
});

// tsci dev's output is the project's text: piped through brixel, its
// controls shown, never able to stall tsci dev or the server, and its last
// lines out before brixel's own at every kind of end.
describe('tsci dev\'s output', () => {
  test('a terminal that takes nothing holds up neither tsci dev nor the server', async () => {
    const env = startEnv({ STANDIN_TSCI_FLOOD: '200000' });
    const p = await ports();
    const dir = standInProject(env);
    const child = await startPreview(dir, env, p);
    child.stdout.pause();  // a terminal stopped with Ctrl-S, or a pipe no one reads
    await waitFor(() => readJsonLines(env.STANDIN_TSCI_LOG).some((e) => e.flooded), 30000, 'tsci dev wrote its flood');
    const health = await brixel(['health', '--port', String(p.port)], { env });
    assert.equal(health.stdout, 'OK: healthy — tsci=true\n');
    child.stdout.resume();
    await child.waitFor(/flood line 0\n/, 20000);
    await child.waitFor(/brixel: tsci dev: \d+ output lines dropped: the terminal was not taking them\n/, 20000);
    assert.equal((await brixel(['stop', '--port', String(p.port)])).stdout, 'OK: stopped\n');
    assert.deepEqual(await child.exited, { code: 0, signal: null });
  });

  test('its last lines come first, shown, when it dies, on Ctrl-C and on stop', async () => {
    const words = 'tsci stand-in: \x1b]0;bye\x07 \x1b]52;c;aGk=\x07 \u009b2J \x1b[2J last words';
    const shown = 'tsci stand-in: \\x1B]0;bye\\x07 \\x1B]52;c;aGk=\\x07 \\x9B2J \\x1B[2J last words\n';
    const cases = [
      ['its death', { STANDIN_TSCI_EXIT_AFTER_MS: '3000' }, async (child) => {
        await child.waitFor(/brixel: tsci dev exited/, 20000);
        return 'brixel: tsci dev exited (exit status: 3); nothing more goes to port ';
      }],
      ['Ctrl-C', {}, async (child) => {
        process.kill(child.pid, 'SIGINT');
        return 'received SIGINT, stopping tsci dev\n';
      }],
      ['stop', {}, async (child, p) => {
        assert.equal((await brixel(['stop', '--port', String(p.port)])).stdout, 'OK: stopped\n');
        return 'shutdown requested\n';
      }],
    ];
    for (const [name, extra, end] of cases) {
      const env = startEnv({ STANDIN_TSCI_LAST_WORDS: words, ...extra });
      const p = await ports();
      const child = await startPreview(standInProject(env), env, p);
      const ours = await end(child, p);
      if (name === 'its death') await stopProcess(child, 'SIGINT');
      assert.deepEqual(await child.exited, { code: 0, signal: null }, name);
      const err = child.stderrText;
      assert.ok(err.includes(shown), `${name}: ${err}`);
      assert.doesNotMatch(child.output, /\x1b\]|\x1b\[2J|\u009b/, name);
      // At its death its words come before ours; at a stop after them.
      const [first, second] = name === 'its death' ? [shown, ours] : [ours, shown];
      assert.ok(err.indexOf(first) < err.indexOf(second), `${name}: ${err}`);
    }
  });
});

describe('refused before anything is spawned', () => {
  test('a tsci port another program holds', async () => {
    for (const host of ['127.0.0.1', '0.0.0.0']) {
      const blocker = net.createServer();
      await new Promise((r) => blocker.listen(0, host, r));
      after(() => blocker.close());
      const tsci = blocker.address().port;
      const env = startEnv();
      const p = { ...(await ports()), tsci };
      const dir = standInProject(env);
      const r = await brixel(['start', dir, '--port', String(p.port), '--tsci-port', String(tsci), '--no-open', '--no-auto-quote'], { env });
      assert.equal(r.status, 1, host);
      assert.equal(r.stdout, '', host);
      assert.equal(r.stderr, `ERROR: port ${tsci} is in use by another program — pass --tsci-port\nError: tsci port ${tsci} in use\n`, host);
      assert.deepEqual(tsciDevOf(dir), [], host);
      assert.ok(!fs.existsSync(pidLockPath(p.port)), host);
    }
  });

  // Planted by another user in the shared /tmp: refused at once, left as it is.
  test('lock files another user planted', { skip: process.getuid() !== 0 && 'needs root to plant files as another user' }, async () => {
    const NOBODY = 65534;
    const cases = [
      ['FIFO', (lock) => spawnSync('mkfifo', [lock]), 'it is a FIFO, not a regular file of this user'],
      ['link to /dev/zero', (lock) => fs.symlinkSync('/dev/zero', lock), 'it is a symbolic link, not a regular file of this user'],
      ['1 GiB sparse file', (lock) => {
        fs.writeFileSync(lock, '');
        fs.truncateSync(lock, 1 << 30);
      }, `it belongs to another user (uid ${NOBODY})`],
      ['file naming a live PID', (lock) => fs.writeFileSync(lock, '1'), `it belongs to another user (uid ${NOBODY})`],
    ];
    for (const [name, plant, why] of cases) {
      const env = startEnv();
      const { port, tsci } = await ports();
      const lock = pidLockPath(port);
      plant(lock);
      fs.lchownSync(lock, NOBODY, NOBODY);
      const dir = standInProject(env);
      const r = await brixel(['start', dir, '--port', String(port), '--tsci-port', String(tsci)], { env, timeoutMs: 10000 });
      assert.equal(r.signal, null, name);
      assert.equal(r.status, 1, name);
      assert.equal(r.stdout, '', name);
      assert.equal(r.stderr, `ERROR: refusing lock file ${lock}: ${why}\n`
        + `Hint: remove ${lock} (another user may have planted it) or pass --port to use another port\n`
        + `Error: unusable lock file ${lock}\n`, name);
      assert.equal(fs.lstatSync(lock).uid, NOBODY, `${name} is left alone`);
      assert.deepEqual(tsciDevOf(dir), [], name);
      fs.rmSync(lock);
    }
  });
});

describe('RunFrame bridge and rebuild route', () => {
  test('rebuilds: one at a time with one follow-up, a failed build on stderr, no bun refused', async () => {
    const env = startEnv({ STANDIN_TSCI_BUILD_MS: '800', PATH: `${STAND_INS}:${tempDir('brixel-empty-path-')}` });
    const p = await ports();
    const dir = standInProject(env);
    const child = await startPreview(dir, env, p);
    const builds = () => readJsonLines(env.STANDIN_TSCI_LOG).filter((e) => e.build);
    const settle = async (count) => {
      const end = Date.now() + 10000;
      while (builds().length < count && Date.now() < end) await sleep(50);
      await sleep(1000);  // long enough for a build that should not come
      return builds();
    };

    // Three quick requests: the first builds, the other two become one
    // follow-up, full because one of them wanted the GLB.
    for (const query of ['?fast=1', '', '?fast=1']) {
      assert.equal((await request(p.port, 'POST', `/rerun${query}`, { body: '' })).status, 204);
    }
    const [first, second, ...more] = await settle(2);
    assert.deepEqual([first.build, second.build, more], [['lib/index.tsx', '--svgs'], ['lib/index.tsx', '--svgs', '--glbs'], []]);
    assert.ok(second.start >= first.end, 'the follow-up began after the first build ended');

    // A board the build rejects: the failure and its last lines reach stderr.
    fs.appendFileSync(path.join(dir, 'lib/index.tsx'), '// standin: fail 3\n');
    assert.equal((await request(p.port, 'POST', '/rerun?fast=1', { body: '' })).status, 204);
    await child.waitFor(/\[rerun\] tsci build failed \(exit 3\)\n/, 10000);
    assert.ok(child.stderrText.includes('[rerun] tsci build failed (exit 3)\n[rerun]   Building lib/index.tsx...\n'
      + '[rerun]   error: Unexpected <<\n[rerun]       at lib/index.tsx:2:1\n'), child.stderrText);

    // Without any bun the request is refused rather than reported as begun.
    fs.rmSync(path.join(env.HOME, '.bun'), { recursive: true });
    const before = builds().length;
    const refused = await request(p.port, 'POST', '/rerun', { body: '' });
    assert.deepEqual([refused.status, refused.body], [500, 'bun not found — install bun (~/.bun/bin/bun) or put it on PATH']);
    assert.ok(child.stderrText.includes('[rerun] bun not found — install bun (~/.bun/bin/bun) or put it on PATH\n'));
    assert.equal((await settle(before)).length, before);
    await stopProcess(child, 'SIGINT');
  });

  test('against the stand-in tsci dev', async () => {
    const env = startEnv();
    const p = await ports();
    const dir = standInProject(env);
    const child = await startPreview(dir, env, p);

    const page = await request(p.port, 'GET', '/runframe');
    assert.equal(page.status, 200);
    assert.equal(page.headers['content-type'], 'text/html; charset=utf-8');
    assert.equal(page.headers['cache-control'], 'no-cache');
    assert.equal(page.headers['referrer-policy'], 'no-referrer');
    assert.equal(page.headers['access-control-allow-origin'], undefined);
    assert.ok(page.body.includes('window.TSCIRCUIT_FILESERVER_API_BASE_URL = "api";'));
    assert.ok(page.body.includes(`src="standalone.min.js?brixel_token=${readToken(p.port)}"`));

    const script = await request(p.port, 'GET', '/runframe/standalone.min.js?v=2');
    assert.equal(script.status, 200);
    assert.equal(script.headers['content-type'], 'application/javascript');
    assert.equal(script.body, 'console.log("runframe")');

    // The stand-in echoes what reached it.
    const echo = async (method, target, opts) => {
      const r = await request(p.port, method, target, opts);
      assert.equal(r.status, 200, `${method} ${target}`);
      assert.equal(r.headers['access-control-allow-origin'], undefined);
      return method === 'HEAD' ? null : JSON.parse(r.body);
    };
    // A secret of the sender's would make tsci dev's guard refuse: it never passes.
    let seen = await echo('GET', '/runframe/api/files/get?file_path=lib%2Findex.tsx&x=1',
      { headers: { Cookie: 'a=b', Authorization: 'x', 'X-Brixel-Tsci-Secret': 'forged' } });
    assert.equal(seen.method, 'GET');
    assert.equal(seen.url, '/api/files/get?file_path=lib%2Findex.tsx&x=1');
    assert.equal(seen.headers.cookie, undefined);
    assert.equal(seen.headers.authorization, undefined);
    assert.equal(seen.headers['x-brixel-tsci-secret'], undefined, 'the guard keeps the secret from tsci dev');
    assert.equal(seen.secret_in_env, false, 'and out of its environment');
    // A target that would read as another authority in a URL stays a path.
    seen = await echo('GET', '/runframe/api/@evil.invalid:80/x');
    assert.equal(seen.url, '/api/@evil.invalid:80/x');
    seen = await echo('PATCH', '/runframe/api/p', { body: 'ignored' });
    assert.deepEqual([seen.method, seen.body], ['GET', '']);
    await echo('HEAD', '/runframe/api/h');
    seen = await echo('POST', '/runframe/api/post', { body: 'raw', headers: { 'Content-Length': '3' } });
    assert.deepEqual([seen.method, seen.content_type, seen.body], ['POST', 'application/octet-stream', 'raw']);
    seen = await echo('PUT', '/runframe/api/put', { body: '{"a":1}', headers: { 'Content-Type': 'application/json' } });
    assert.deepEqual([seen.method, seen.content_type, seen.body], ['PUT', 'application/json', '{"a":1}']);
    seen = await echo('DELETE', '/runframe/api/del');
    assert.equal(seen.method, 'DELETE');

    const missing = await request(p.port, 'GET', '/runframe/nothing-here');
    assert.equal(missing.status, 404);
    assert.equal(missing.headers['content-type'], 'text/plain');
    assert.equal(missing.body, 'no such file');

    // The rebuild route: flags from the query, upsert, then the build.
    const manual = path.join(dir, 'manual-edits.json');
    const rerun = async (query) => {
      fs.writeFileSync(manual, '{}');
      fs.rmSync(env.STANDIN_TSCI_LOG, { force: true });
      const r = await request(p.port, 'POST', `/rerun${query}`, { body: '' });
      assert.equal(r.status, 204, query);
      assert.equal(r.headers['access-control-allow-origin'], '*');
      const end = Date.now() + 5000;
      while (readJsonLines(env.STANDIN_TSCI_LOG).length < 2 && Date.now() < end) await sleep(50);
      const log = readJsonLines(env.STANDIN_TSCI_LOG);
      assert.deepEqual(log[0], { upsert: { file_path: 'lib/index.tsx', text_content: fs.readFileSync(path.join(dir, 'lib/index.tsx'), 'utf8') } });
      assert.equal(log[1].cwd, dir);
      return { build: log[1].build, kept: fs.existsSync(manual) };
    };
    assert.deepEqual(await rerun(''), { build: ['lib/index.tsx', '--svgs', '--glbs'], kept: true });
    assert.deepEqual(await rerun('?fast=1'), { build: ['lib/index.tsx', '--svgs'], kept: true });
    assert.deepEqual(await rerun('?clean=1&fast=1'), { build: ['lib/index.tsx', '--svgs'], kept: false });
    assert.deepEqual(await rerun('?unclean=1&breakfast=1'), { build: ['lib/index.tsx', '--svgs', '--glbs'], kept: true });

    // tsci dev answers brixel alone; `brixel rerun` reaches it through the proxy.
    const direct = await request(p.tsci, 'GET', '/', { token: null });
    assert.deepEqual([direct.status, direct.body],
      [403, `This tsci dev answers brixel only: open the preview at http://127.0.0.1:${p.port}/\n`]);
    fs.rmSync(env.STANDIN_TSCI_LOG, { force: true });
    const client = await brixel(['rerun', '--fast', '--port', String(p.port)], { env });
    assert.equal(client.status, 0, client.stderr);
    const pushed = readJsonLines(env.STANDIN_TSCI_LOG);
    assert.deepEqual(pushed[0], { upsert: { file_path: 'lib/index.tsx', text_content: fs.readFileSync(path.join(dir, 'lib/index.tsx'), 'utf8') } });
    assert.deepEqual(pushed[1].build, ['lib/index.tsx', '--svgs']);

    const get = await request(p.port, 'GET', '/rerun');
    assert.deepEqual([get.status, get.body], [404, 'Not found']);

    fs.renameSync(path.join(dir, 'lib/index.tsx'), path.join(dir, 'lib/moved.tsx'));
    const unreadable = await request(p.port, 'POST', '/rerun', { body: '' });
    assert.equal(unreadable.status, 500);
    assert.equal(unreadable.body, 'could not read lib/index.tsx: No such file or directory (os error 2)');
    fs.renameSync(path.join(dir, 'lib/moved.tsx'), path.join(dir, 'lib/index.tsx'));

    // With tsci dev gone: start says so once, 503 for the page, 502 for the
    // proxy and the upsert, each naming how it ended, and a failed rerun
    // keeps the manual edits.
    const [[devPid]] = tsciDevOf(dir);
    process.kill(devPid, 'SIGKILL');
    assert.ok(await waitGone(devPid));
    const ended = 'tsci dev is not running: it exited (signal: 9 (SIGKILL))';
    await child.waitFor(/brixel: tsci dev exited/, 5000);
    const down = await request(p.port, 'GET', '/runframe/');
    assert.deepEqual([down.status, down.body], [503, `tsci dev not reachable on port ${p.tsci}: ${ended}`]);
    const proxied = await request(p.port, 'GET', '/runframe/api/files/list');
    assert.deepEqual([proxied.status, proxied.body], [502, `upstream /api/files/list: ${ended}`]);
    fs.writeFileSync(manual, '{}');
    const failed = await request(p.port, 'POST', '/rerun?clean=1', { body: '' });
    assert.deepEqual([failed.status, failed.body], [502, `upsert failed: ${ended}`]);
    assert.ok(fs.existsSync(manual));

    const health = await brixel(['health', '--port', String(p.port)]);
    assert.equal(health.status, 1);
    assert.equal(health.stderr, 'ERROR: tsci dev is not running: it exited (signal: 9 (SIGKILL))\n' +
      'Hint: the 3D view keeps serving; restart the preview for RunFrame and rerun: `brixel stop`, then `brixel start <project-dir>`\n' +
      'Error: unhealthy\n');
    assert.equal(child.stderrText.match(/brixel: tsci dev exited/g).length, 1);

    // Ctrl-C after the child already ended: still a clean exit.
    process.kill(child.pid, 'SIGINT');
    assert.deepEqual(await child.exited, { code: 0, signal: null });
    assert.ok(!fs.existsSync(pidLockPath(p.port)));
    assert.ok(!fs.existsSync(tokenFile(p.port)));
  });
});
