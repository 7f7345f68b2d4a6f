// The small clients of a running preview (stop, status, reload, health) and
// `open`, against scripted loopback servers and the velk-cli stand-in.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import { after, describe, test } from 'node:test';
import { otherUser, reachedBy, squat } from '../helpers/other_user.mjs';
import { VERSION, brixel, freePort, readToken, stopAll, stopProcess, tokenFile, writeToken } from '../helpers/run.mjs';
import { WEB_VIEW_PANE, readJsonLines, startEnv } from '../helpers/start.mjs';

after(stopAll);

// A server that answers every request with `answer(req)` = {status, body}.
async function scripted(answer) {
  const seen = [];
  const server = http.createServer((req, res) => {
    seen.push(`${req.method} ${req.url}`);
    const { status = 200, body = '', type = 'application/json' } = answer(req);
    res.writeHead(status, { 'Content-Type': type });
    res.end(body);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const port = server.address().port;
  after(() => server.close());
  writeToken(port);
  return { port, seen };
}

describe('against a server', () => {
  test('status prints the summary, or the state on one line with --json', async () => {
    const state = { version: VERSION, running: true, tsci_port: 3041, port: 0, project_dir: '/p/ä board', z: { b: 1, a: 2 } };
    const srv = await scripted(() => ({ body: JSON.stringify({ ...state, port: srv.port }) }));
    const plain = await brixel(['status', '--port', String(srv.port)]);
    assert.equal(plain.status, 0);
    assert.equal(plain.stdout, `OK: running — project=/p/ä board tsci_port=3041 port=${srv.port}\n`);
    const json = await brixel(['status', '--json', '--port', String(srv.port)]);
    assert.equal(json.status, 0);
    assert.equal(json.stdout, `{"port":${srv.port},"project_dir":"/p/ä board","running":true,"tsci_port":3041,"version":"${VERSION}","z":{"a":2,"b":1}}\n`);
    assert.deepEqual(srv.seen, ['GET /state', 'GET /state']);
  });

  test('status --json writes C1 controls as \\u escapes: the same value, nothing a terminal acts on', async () => {
    const srv = await scripted(() => ({ body: JSON.stringify({ project_dir: '/p/a\u009b2Jb\u0080', running: true }) }));
    const json = await brixel(['status', '--json', '--port', String(srv.port)]);
    assert.equal(json.status, 0);
    assert.equal(json.stdout, '{"project_dir":"/p/a\\u009b2Jb\\u0080","running":true}\n');
    assert.equal(JSON.parse(json.stdout).project_dir, '/p/a\u009b2Jb\u0080');
  });

  test('status shows ? and 0 for what the state lacks, and fails on a body that is not JSON', async () => {
    const lacking = await scripted(() => ({ body: '{"tsci_port":-3,"port":"8850"}' }));
    const r = await brixel(['status', '--port', String(lacking.port)]);
    assert.equal(r.stdout, 'OK: running — project=? tsci_port=0 port=0\n');
    const broken = await scripted(() => ({ body: '<html>' }));
    const b = await brixel(['status', '--port', String(broken.port)]);
    assert.equal(b.status, 1);
    assert.match(b.stderr, /^Error: Failed to read JSON: /);
  });

  test('health: healthy only when tsci_reachable is the boolean true', async () => {
    const cases = [
      ['{"ok":true,"tsci_reachable":true}', 0],
      ['{"ok":true,"tsci_reachable":false}', 1],
      ['{"ok":true,"tsci_reachable":"true"}', 1],
      ['{"ok":true}', 1],
    ];
    for (const [body, status] of cases) {
      const srv = await scripted(() => ({ body }));
      const r = await brixel(['health', '--port', String(srv.port)]);
      assert.equal(r.status, status, body);
      if (status === 0) {
        assert.equal(r.stdout, 'OK: healthy — tsci=true\n');
      } else {
        assert.equal(r.stderr, 'ERROR: tsci dev is not reachable\nHint: check `brixel status` and the tsci dev logs\nError: unhealthy\n');
      }
    }
  });

  test('stop and reload post without a body; a 204 is success, a 404 a failure with its URL', async () => {
    const ok = await scripted(() => ({ status: 204 }));
    assert.equal((await brixel(['stop', '--port', String(ok.port)])).stdout, 'OK: stopped\n');
    assert.equal((await brixel(['reload', '--port', String(ok.port)])).stdout, 'OK: reload triggered\n');
    assert.deepEqual(ok.seen, ['POST /shutdown', 'POST /reload']);

    const missing = await scripted(() => ({ status: 404, body: 'Not found', type: 'text/plain' }));
    const r = await brixel(['reload', '--port', String(missing.port)]);
    assert.equal(r.status, 1);
    assert.equal(r.stderr, `ERROR: reload failed: http://127.0.0.1:${missing.port}/reload: status code 404\nError: reload failed\n`);
  });
});

describe('the access token', () => {
  // Every client of a running server, with the request it starts with.
  const clients = [
    [['status'], 'GET /state'],
    [['status', '--json'], 'GET /state'],
    [['health'], 'GET /health'],
    [['reload'], 'POST /reload'],
    [['stop'], 'POST /shutdown'],
    [['rerun'], 'GET /state'],
    [['eval', 'return 1'], 'POST /eval'],
    [['console'], 'GET /console?since=0'],
    [['view', 'top'], 'POST /api/set-view'],
    [['camera', '--alpha', '1'], 'POST /api/set-camera'],
    [['tour', 'start'], 'POST /api/tour'],
    [['walkthrough', 'next'], 'POST /api/walkthrough'],
    [['walkthrough', 'status'], 'GET /api/walkthrough'],
    [['toggle', 'axes'], 'POST /api/toggle'],
    [['toggle-component', 'U1', '--hide'], 'POST /api/toggle-component'],
    [['toggle-group', '--kind', 'resistor', '--hide'], 'POST /eval'],
    [['fit-to-component', 'U1'], 'POST /eval'],
    [['list-chips'], 'GET /api/components'],
    [['measure', 'U1', 'D1'], 'POST /eval'],
    [['inspect', 'U1'], 'POST /eval'],
    [['highlight', '--kind', 'resistor'], 'POST /eval'],
    [['net', 'VCC'], 'POST /eval'],
  ];

  test('every client sends the token from the port\'s file, and without the file finds no server', async () => {
    const tokens = [];
    const srv = await scripted((req) => {
      tokens.push(req.headers['x-brixel-token']);
      return { body: '{}' };
    });
    const port = String(srv.port);
    const token = writeToken(srv.port, '0a1b2c3d'.repeat(4));
    for (const [args, first] of clients) {
      srv.seen.length = 0;
      tokens.length = 0;
      await brixel([...args, '--port', port], { timeoutMs: 20000 });
      assert.equal(srv.seen[0], first, args.join(' '));
      assert.deepEqual(tokens, tokens.map(() => token), `${args.join(' ')} sends the token on every request`);
    }

    fs.rmSync(tokenFile(srv.port));
    for (const [args] of clients) {
      srv.seen.length = 0;
      const r = await brixel([...args, '--port', port], { timeoutMs: 20000 });
      assert.deepEqual(srv.seen, [], `${args.join(' ')} sends nothing`);
      assert.equal(r.status, args[0] === 'status' ? 0 : 1, `${args.join(' ')}: ${r.stderr}`);
      const said = r.stdout + r.stderr;
      assert.ok(said.includes(`: no brixel server on this port (no token file ${tokenFile(srv.port)})`), `${args.join(' ')}: ${said}`);
    }
  });

  test('where a dead server\'s token file stayed and another user listens on its port, no client sends it a byte', async (t) => {
    const user = await otherUser(after);
    if (!user.name) return t.skip(user.reason);
    const port = await freePort();
    const squatter = await squat(user, port);
    try {
      writeToken(port, '0a1b2c3d'.repeat(4));
      const held = `no brixel server on this port (127.0.0.1:${port} is held by another user (uid ${user.uid}))`;
      for (const [args] of clients) {
        const r = await brixel([...args, '--port', String(port)], { timeoutMs: 20000 });
        assert.equal(r.status, args[0] === 'status' ? 0 : 1, `${args.join(' ')}: ${r.stderr}`);
        assert.ok((r.stdout + r.stderr).includes(held), `${args.join(' ')}: ${r.stdout}${r.stderr}`);
      }
      // What users see is a missing server's, word for word but the reason.
      const url = (route) => `http://127.0.0.1:${port}/${route}: ${held}`;
      const said = async (args) => {
        const r = await brixel([...args, '--port', String(port)]);
        return [r.status, r.stdout, r.stderr];
      };
      assert.deepEqual(await said(['status']), [0, '', `ERROR: not running on port ${port}: ${url('state')}\n`]);
      assert.deepEqual(await said(['status', '--json']),
        [0, `${JSON.stringify({ running: false, error: url('state') })}\n`, '']);
      assert.deepEqual(await said(['health']), [1, '',
        `ERROR: not running on port ${port}: ${url('health')}\nHint: start it with \`brixel start <project-dir>\`\nError: not running\n`]);
      assert.deepEqual(await said(['stop']), [1, '',
        `ERROR: could not reach running instance on port ${port}: ${url('shutdown')}\nHint: pass --port if you started with a non-default port\nError: stop failed\n`]);
      assert.deepEqual(reachedBy(squatter).filter((l) => l.startsWith('data ')), [], 'no byte reached it');
    } finally {
      await stopProcess(squatter);
      fs.rmSync(tokenFile(port), { force: true });
    }
  });
});

describe('with nothing listening', () => {
  test('each client reports its own way', async () => {
    const port = String(await freePort());
    const url = (route) => `http://127.0.0.1:${port}/${route}: `;

    const status = await brixel(['status', '--port', port]);
    assert.equal(status.status, 0);
    assert.ok(status.stderr.startsWith(`ERROR: not running on port ${port}: ${url('state')}`), status.stderr);
    assert.equal(status.stderr.split('\n').length, 2, 'one line, no hint');

    const json = await brixel(['status', '--json', '--port', port]);
    assert.equal(json.status, 0);
    const line = JSON.parse(json.stdout);
    assert.equal(line.running, false);
    assert.ok(line.error.startsWith(url('state')));

    const stop = await brixel(['stop', '--port', port]);
    assert.equal(stop.status, 1);
    assert.match(stop.stderr, new RegExp(`^ERROR: could not reach running instance on port ${port}: .*\nHint: pass --port if you started with a non-default port\nError: stop failed\n$`));

    const health = await brixel(['health', '--port', port]);
    assert.equal(health.status, 1);
    assert.match(health.stderr, new RegExp(`^ERROR: not running on port ${port}: .*\nHint: start it with \`brixel start <project-dir>\`\nError: not running\n$`));

    const reload = await brixel(['reload', '--port', port]);
    assert.equal(reload.status, 1);
    assert.doesNotMatch(reload.stderr, /Hint:/);
  });
});

describe('open', () => {
  const tabs = (list) => JSON.stringify({ tabs: list });
  const web = (panelId) => ({ panelType: WEB_VIEW_PANE, panelId });
  // The tab's page needs the token of the server on the port.
  const TOKEN = writeToken(8850);
  const TICKET = '7e57'.repeat(8);
  // A server that hands TICKET to the holder of its port's token.
  async function ticketServer() {
    const srv = await scripted((req) => (req.method === 'POST' && req.url === '/ticket'
      && req.headers['x-brixel-token'] === readToken(srv.port)
      ? { body: JSON.stringify({ ticket: TICKET }) }
      : { status: 403, body: 'Forbidden', type: 'text/plain' }));
    return { ...srv, args: ['open', '--port', String(srv.port)] };
  }

  test('hands velk-cli the exact add-tab arguments, a ticket in place of the token', async () => {
    const srv = await ticketServer();
    const env = startEnv({ VSCODE_PROXY_URI: 'https://ws.example/proxy/{{port}}/?folder="a\\b"&p={{port}}' });
    const before = Date.now();
    const r = await brixel([...srv.args, '--tab-name', 'my board', '--display-icon', 'mdi:memory'], { env });
    const afterMs = Date.now();
    assert.equal(r.status, 0, r.stderr);
    assert.deepEqual(srv.seen, ['POST /ticket']);
    const calls = readJsonLines(env.VELK_CLI_LOG);
    assert.equal(calls.length, 2);
    assert.deepEqual(calls[0], ['ostrel', 'workspace', 'tabs']);
    const add = calls[1];
    assert.deepEqual(add.slice(0, 12), ['ostrel', 'workspace', 'add-tab', '--panel-id', 'pane-web-1',
      '--panel-type', WEB_VIEW_PANE, '--display-name', 'my board', '--display-icon', 'mdi:memory', '--initial-state']);
    assert.equal(add.length, 13);
    const { url } = JSON.parse(add[12]);
    const p = srv.port;
    const m = new RegExp(`^https://ws\\.example/proxy/${p}/\\?folder="a\\\\b"&p=${p}&_cb=(\\d+)&brixel_ticket=${TICKET}$`).exec(url);
    assert.ok(m, url);
    assert.ok(Number(m[1]) >= before && Number(m[1]) <= afterMs);
    assert.ok(!JSON.stringify(calls).includes(readToken(p)), 'no token on velk-cli\'s command line');
    assert.equal(r.stdout, `velk-cli: tab added\nOK: tab 'my board' opened pointing at ${url}\n`);
  });

  test('without a proxy template the tab points at the loopback server', async () => {
    const srv = await ticketServer();
    const env = startEnv();
    delete env.VSCODE_PROXY_URI;
    const r = await brixel(srv.args, { env });
    assert.equal(r.status, 0);
    const add = readJsonLines(env.VELK_CLI_LOG)[1];
    assert.match(add[12], new RegExp(`^\\{"url":"http://127\\.0\\.0\\.1:${srv.port}/\\?_cb=\\d+&brixel_ticket=${TICKET}"\\}$`));
    assert.deepEqual([add[8], add[10]], ['brixel', 'mdi:chip']);
  });

  test('refuses gently where there is no usable web-view pane', async () => {
    const srv = await ticketServer();
    const cases = [
      ['no tabs array', '{"panes":[]}'],
      ['empty list', tabs([])],
      ['other panes only', tabs([{ panelType: 'velk/terminal', panelId: 't1' }])],
      ['first web view without an id', tabs([{ panelType: WEB_VIEW_PANE }, web('second')])],
      ['first web view with an empty id', tabs([web(''), web('second')])],
    ];
    for (const [name, list] of cases) {
      const env = startEnv({ VELK_CLI_TABS: list });
      const r = await brixel(srv.args, { env });
      assert.equal(r.status, 0, name);
      assert.equal(r.stderr, 'ERROR: no webview leaf pane found\n', name);
      assert.equal(readJsonLines(env.VELK_CLI_LOG).length, 1, `${name}: no add-tab`);
    }
  });

  test('a refused add-tab is an ERROR line with status 0; a tab list that is not JSON fails', async () => {
    const srv = await ticketServer();
    const refused = await brixel(srv.args, { env: startEnv({ VELK_CLI_ADD_TAB_STATUS: '3' }) });
    assert.equal(refused.status, 0);
    assert.equal(refused.stderr, 'ERROR: velk-cli workspace add-tab failed\n');

    const garbled = await brixel(srv.args, { env: startEnv({ VELK_CLI_TABS: 'not json' }) });
    assert.equal(garbled.status, 1);
    assert.match(garbled.stderr, /^Error: \[json\.exception\.parse_error\.101\]/);
  });

  test('without a ticket from the server there is no tab', async () => {
    const silent = await freePort();
    writeToken(silent);
    const refusing = await scripted(() => ({ status: 403, body: 'Forbidden', type: 'text/plain' }));
    const empty = await scripted(() => ({ body: '{"ticket":""}' }));
    const cases = [
      [silent, `http://127\\.0\\.0\\.1:${silent}/ticket: .+$`],
      [refusing.port, `http://127\\.0\\.0\\.1:${refusing.port}/ticket: status code 403$`],
      [empty.port, `http://127\\.0\\.0\\.1:${empty.port}/ticket: the reply holds no ticket$`],
    ];
    for (const [port, cause] of cases) {
      const env = startEnv();
      const r = await brixel(['open', '--port', String(port)], { env });
      assert.equal(r.status, 1, cause);
      const [line, ...rest] = r.stderr.split('\n');
      assert.match(line, new RegExp(`^ERROR: could not reach brixel: ${cause}`));
      assert.deepEqual(rest, ['Hint: start it first with `brixel start <project-dir>`', 'Error: unreachable', '']);
      assert.deepEqual(readJsonLines(env.VELK_CLI_LOG), [], cause);
    }
  });

  test('without the port\'s token file there is no server to open', async () => {
    const env = startEnv();
    const r = await brixel(['open', '--port', '8852'], { env });
    assert.equal(r.status, 1);
    assert.equal(r.stdout, '');
    assert.equal(r.stderr, `ERROR: could not reach brixel: http://127.0.0.1:8852/: no brixel server on this port (no token file ${tokenFile(8852)})\n`
      + 'Hint: start it first with `brixel start <project-dir>`\nError: unreachable\n');
    assert.deepEqual(readJsonLines(env.VELK_CLI_LOG), []);
  });

  test('a missing velk-cli is named, with the way around it', async () => {
    const env = startEnv({ PATH: '/nonexistent' });
    const r = await brixel(['open', '--port', '8851'], { env });
    assert.equal(r.status, 1);
    assert.equal(r.stdout, '');
    assert.equal(r.stderr, 'ERROR: velk-cli not found on PATH (the Ostrel workspace tool that opens the viewer tab)\n'
      + 'Hint: outside Ostrel, open http://127.0.0.1:8851/ in a browser; `brixel start --no-open` runs a preview without the tab\n'
      + 'Error: velk-cli not found\n');
    // with a server there, the address to open carries its token
    const served = await brixel(['open'], { env });
    assert.match(served.stderr, new RegExp(`^Hint: outside Ostrel, open http://127\\.0\\.0\\.1:8850/\\?brixel_token=${TOKEN} in a browser;`, 'm'));
  });
});
