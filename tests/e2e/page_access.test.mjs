// The page and the access token in headless Chromium: the real page inside
// a sandboxed frame of another port (an opaque origin) works end to end with
// the token in its address, and without it reads nothing and says which
// address to open; the workspace tab's single-use ticket keeps the token off
// velk-cli's command line and works once, only for the server's own user:
// spent by the browser's load of the page, which then holds the token (in
// an opaque frame too, and behind the workspace proxy), or traded by a page
// of our own origins, while a page of another site that reads the ticket
// gets no token (another user's flood of exchanges is ticket_flood's); the
// tsci live tab loads RunFrame through the proxy of a real `brixel start`
// with the token, its file API and its event polling included, while a page
// of another site gets nothing from tsci dev's own port.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, openPage, waitForPage } from '../helpers/browser.mjs';
import { waitForBoard } from '../helpers/page_checks.mjs';
import { asUser, otherUser as makeUser } from '../helpers/other_user.mjs';
import { FIXTURE, evalInPage, startPageServer } from '../helpers/page_server.mjs';
import { request, startTestServer } from '../helpers/test_server.mjs';
import { brixel, isolatedEnv, run, sleep, stopAll, stopProcess, tempDir, writeToken } from '../helpers/run.mjs';
import {
  cleanUpAfterFile,
  copyExampleBuild,
  exampleProject,
  readJsonLines,
  requireExampleToolchain,
  spawnStart,
  startEnv,
} from '../helpers/start.mjs';

const usedPorts = cleanUpAfterFile();
after(stopAll);
const otherUser = () => makeUser(after);

// A page on a port of its own whose whole content is a sandboxed frame of
// `src`: scripts run, but the frame's origin is opaque ("null").
async function frameHost(src) {
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(`<!doctype html><body style="margin:0"><iframe sandbox="allow-scripts" src="${src}" `
      + 'style="border:0;width:1280px;height:800px"></iframe></body>');
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  after(() => server.close());
  return `http://127.0.0.1:${server.address().port}/`;
}

// The token and ticket parameters of an address.
const accessParams = (url) => [...new URL(url).searchParams.keys()].filter((k) => k.startsWith('brixel_'));

async function framedPage(context, src) {
  const page = await openPage(context, await frameHost(src));
  let frame;
  for (let i = 0; i < 200 && !frame; i++) {
    frame = page.frames().find((f) => f !== page.mainFrame() && f.url().startsWith(src.split('?')[0]));
    if (!frame) await new Promise((r) => setTimeout(r, 50));
  }
  assert.ok(frame, 'the framed page');
  return { page, frame };
}

describe('in an opaque-origin frame', () => {
  let server;
  let context;
  before(async () => {
    server = await startPageServer();
    context = await launchBrowser();
  });
  after(async () => {
    await context.close();
    await server.stop();
  });

  test('with the token in its address the page works end to end', async () => {
    const { page, frame } = await framedPage(context, server.url);
    assert.equal(await frame.evaluate(() => self.origin), 'null');
    await waitForBoard(page);
    assert.deepEqual(await evalInPage(server, 'return [self.origin, 40 + 2]'), ['null', 42]);
    const toggled = await server.brixel(['toggle', 'axes']);
    assert.equal(toggled.status, 0, toggled.stderr);
    await waitForPage(frame, () => document.getElementById('toast').textContent === 'axes: on');
    assert.equal(await frame.evaluate(() => document.getElementById('access-token-line')), null);
    await page.close();
  });

  test('without it the page reads nothing and names the address to open', async () => {
    const { page, frame } = await framedPage(context, `${server.base}/`);
    await waitForPage(frame, () => document.getElementById('access-token-line') !== null);
    const shown = await frame.evaluate(async () => ({
      line: document.getElementById('access-token-line').textContent,
      banner: document.getElementById('bridge-fail-banner'),
      state: (await fetch('state')).status,
      guessed: (await fetch('state?brixel_token=' + '0'.repeat(32))).status,
    }));
    assert.deepEqual(shown, {
      line: `This page has no valid access token: open the address \`brixel start\` printed (${server.base}/?brixel_token=…)`,
      banner: null,
      state: 403,
      guessed: 403,
    });
    await page.close();
  });
});

// A page of another site: it sends tsci dev the CORS-simple requests that
// need no preflight, then says so in its title.
async function otherSite(tsci) {
  const page = `<!doctype html><title>sending</title><script>
  const send = (body) => fetch('http://127.0.0.1:${tsci}/api/files/upsert', { method: 'POST', mode: 'no-cors',
    headers: { 'Content-Type': 'text/plain; application/json' }, body: JSON.stringify(body) }).catch(() => null);
  Promise.all([
    send({ file_path: 'lib/index.tsx', text_content: '// replaced by another site\\n' }),
    send({ file_path: '../replaced-by-another-site.txt', text_content: 'x' }),
  ]).then(() => { document.title = 'sent'; });
  </script>`;
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(page);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  after(() => server.close());
  return `http://127.0.0.1:${server.address().port}/`;
}

// A path-prefixing proxy in front of a server, as the workspace's: requests
// for /proxy/<port>/... go to 127.0.0.1:<port>/... with their headers, the
// proxy's own Host included.
async function workspaceProxy() {
  const proxy = http.createServer((req, res) => {
    const m = /^\/proxy\/(\d+)(\/.*)$/.exec(req.url);
    if (!m) {
      res.writeHead(404).end();
      return;
    }
    const up = http.request({ host: '127.0.0.1', port: Number(m[1]), method: req.method, path: m[2], headers: req.headers },
      (r) => {
        res.writeHead(r.statusCode, r.headers);
        r.pipe(res);
      });
    up.on('error', () => res.destroy());
    req.pipe(up);
  });
  await new Promise((r) => proxy.listen(0, '127.0.0.1', r));
  after(() => proxy.close());
  return proxy.address().port;
}

// A page of another site that goes after the token with the ticket's
// address: it fetches the address, trades the ticket itself and frames the
// address, then tries to read the frame. `opaque`: all that from its own
// sandboxed frame (an opaque origin), which posts what it found up. What it
// found is in `window.found`.
async function ticketThief(target, exchange, { opaque }) {
  const steal = `(async () => {
    const found = {};
    const text = async (p) => p.then(async (r) => r.status + ' ' + (await r.text()), (e) => 'error ' + e.name);
    found.fetched = await text(fetch(${JSON.stringify(target)}));
    found.exchange = await text(fetch(${JSON.stringify(exchange)}, { method: 'POST' }));
    const frame = document.createElement('iframe');
    await new Promise((loaded) => { frame.onload = loaded; frame.src = ${JSON.stringify(target)}; document.body.appendChild(frame); });
    const read = (get) => { try { return String(get()); } catch (e) { return 'error ' + e.name; } };
    found.framed = read(() => frame.contentDocument && frame.contentDocument.documentElement.outerHTML);
    found.framedAddress = read(() => frame.contentWindow.location.href);
    ${opaque ? "parent.postMessage(found, '*');" : 'window.found = found;'}
  })();`;
  const script = `<script>${steal}</script>`;
  const body = opaque
    ? `<script>addEventListener('message', (e) => { window.found = e.data; });</script>`
      + `<iframe sandbox="allow-scripts" srcdoc="${script.replace(/&/g, '&amp;').replace(/"/g, '&quot;')}"></iframe>`
    : script;
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(`<!doctype html><body>${body}</body>`);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  after(() => server.close());
  return `http://127.0.0.1:${server.address().port}/`;
}

describe('the workspace tab\'s ticket', () => {
  let server;
  let context;
  before(async () => {
    server = await startPageServer();
    writeToken(server.port, server.token); // `open` finds this server by its token file
    context = await launchBrowser();
  });
  after(async () => {
    await context.close();
    await server.stop();
  });
  const openTab = (env) => brixel(['open', '--port', String(server.port)], { env });
  const ticketOf = (addTab) => new URL(JSON.parse(addTab[addTab.indexOf('--initial-state') + 1]).url);
  const exchange = (ticket, method = 'POST') =>
    request(server.port, method, `/ticket/exchange?brixel_ticket=${ticket}`, { token: null });

  test('a second local user reading velk-cli\'s arguments finds no token and cannot spend the ticket, which works once', async (t) => {
    const user = await otherUser();
    if (!user.name) {
      t.skip(user.reason);
      return;
    }
    const hold = path.join(tempDir('brixel-hold-'), 'velk-cli.pid');
    const env = startEnv({ VELK_CLI_HOLD: hold });
    delete env.VSCODE_PROXY_URI;
    const opened = openTab(env);
    const held = () => (fs.existsSync(hold) ? fs.readFileSync(hold, 'utf8') : '');
    let seen;
    try {
      for (let i = 0; i < 400 && !held(); i++) await sleep(50);
      assert.ok(held(), 'velk-cli add-tab is running');
      seen = await run('setpriv', [...asUser(user), 'cat', `/proc/${held()}/cmdline`]);
    } finally {
      fs.rmSync(hold, { force: true }); // lets the stand-in end
    }
    assert.equal((await opened).status, 0);
    assert.equal(seen.status, 0, seen.stderr);
    const args = seen.stdout.split('\0');
    assert.ok(args.includes('add-tab'), 'the other user does read the arguments');
    assert.ok(!seen.stdout.includes(server.token), seen.stdout);
    const ticket = ticketOf(args).searchParams.get('brixel_ticket');
    assert.match(ticket, /^[0-9a-f]{32}$/);
    // The other user, who did read the ticket, cannot spend it: not from a
    // port of its own, nor from the server's port on other loopback
    // addresses, where the server's own socket has the same two ports.
    const fromServerPort = [2, 3, 4, 5, 6, 7, 8, 9]
      .map((n) => ['--interface', `127.0.0.${n}`, '--local-port', String(server.port)]);
    for (const from of [[], ...fromServerPort]) {
      const stolen = await run('setpriv', [...asUser(user), 'curl', '-s', ...from, '-o', '/dev/null', '-w', '%{http_code}', '-X', 'POST',
        `http://127.0.0.1:${server.port}/ticket/exchange?brixel_ticket=${ticket}`]);
      assert.equal(stolen.stdout, '403', `${from.join(' ')} ${stolen.stderr}`);
    }
    // Nor by loading the page with a browser's navigation headers.
    const plain = await request(server.port, 'GET', '/', { token: null });
    const forged = await run('setpriv', [...asUser(user), 'curl', '-s', '-H', 'Sec-Fetch-Mode: navigate',
      '-H', 'Sec-Fetch-Dest: document', `http://127.0.0.1:${server.port}/?brixel_ticket=${ticket}`]);
    assert.equal(forged.status, 0, forged.stderr);
    assert.ok(forged.stdout === plain.body, 'the page as it is, without the token');
    // A link or a prefetch (GET) spends nothing; the first POST gets the token, the next nothing.
    const tries = [['GET', 404, 'Not found'], ['POST', 200, JSON.stringify({ token: server.token })],
      ['POST', 403, 'Forbidden']];
    for (const [method, status, body] of tries) {
      const r = await exchange(ticket, method);
      assert.deepEqual([r.status, r.body], [status, body], method);
    }
  });

  // The address `open` hands velk-cli for a tab of this server.
  const tabAddress = async () => {
    const env = startEnv();
    delete env.VSCODE_PROXY_URI;
    assert.equal((await openTab(env)).status, 0);
    return ticketOf(readJsonLines(env.VELK_CLI_LOG)[1]);
  };
  const noTokenLine = () => `This page has no valid access token: open the address \`brixel start\` printed (${server.base}/?brixel_token=…)`;

  test('the ticket is traded with the page\'s own origins only, and a refusal spends nothing', async () => {
    const ticket = (await tabAddress()).searchParams.get('brixel_ticket');
    const refused = [
      ['an opaque origin', { Origin: 'null' }],
      ['another site', { Origin: 'https://evil.example' }],
      ['another port', { Origin: `http://127.0.0.1:${server.port + 1}` }],
    ];
    for (const [what, headers] of refused) {
      const r = await request(server.port, 'POST', `/ticket/exchange?brixel_ticket=${ticket}`, { token: null, headers });
      assert.deepEqual([r.status, r.body], [403, 'Forbidden'], what);
    }
    const r = await request(server.port, 'POST', `/ticket/exchange?brixel_ticket=${ticket}`,
      { token: null, headers: { Origin: server.base } });
    assert.deepEqual([r.status, JSON.parse(r.body).token], [200, server.token]);
  });

  // The browser's requests for the ticket exchange, from now until stop().
  const watchExchanges = () => {
    const seen = [];
    const record = (r) => {
      if (r.url().includes('ticket/exchange')) seen.push(r.url());
    };
    context.on('request', record);
    return { seen, stop: () => context.off('request', record) };
  };
  const newTicket = async () => JSON.parse((await request(server.port, 'POST', '/ticket')).body).ticket;
  const ownExchange = (ticket) => request(server.port, 'POST', `/ticket/exchange?brixel_ticket=${ticket}`,
    { token: null, headers: { Origin: server.base } });

  test('the ticket\'s address in an opaque frame gives a working page, once; a second load names the address to open', async () => {
    const url = (await tabAddress()).href;
    const exchanges = watchExchanges();
    const framed = await framedPage(context, url);
    exchanges.stop();
    await waitForBoard(framed.page);
    assert.equal(await framed.frame.evaluate(() => self.origin), 'null');
    assert.deepEqual(await evalInPage(server, 'return [self.origin, 40 + 2]'), ['null', 42]);
    const toggled = await server.brixel(['toggle', 'axes']);
    assert.equal(toggled.status, 0, toggled.stderr);
    await waitForPage(framed.frame, () => document.getElementById('toast').textContent === 'axes: on');
    assert.equal(await framed.frame.evaluate(() => document.getElementById('access-token-line')), null);
    // The token came with the page: no exchange, and nothing left in the document.
    assert.deepEqual(exchanges.seen, []);
    assert.equal(await framed.frame.evaluate(() => document.querySelector('meta[name="brixel-token"]')), null);
    await framed.page.close();

    const again = await framedPage(context, url);
    await waitForPage(again.frame, () => document.getElementById('access-token-line') !== null);
    assert.equal(await again.frame.evaluate(() => document.getElementById('access-token-line').textContent), noTokenLine());
    await again.page.close();
  });

  test('the ticket\'s address in a tab gives the token with the page; one that came without it trades the ticket', async () => {
    const url = (await tabAddress()).href;
    const exchanges = watchExchanges();
    const page = await openPage(context, url);
    await waitForBoard(page);
    exchanges.stop();
    assert.deepEqual(exchanges.seen, []);
    assert.deepEqual(await evalInPage(server, 'return [location.search.includes("brixel_ticket"), 40 + 2]'), [false, 42]);
    assert.equal(await page.evaluate(() => document.getElementById('access-token-line')), null);
    // Neither the ticket nor the token stays in the address; the tab keeps
    // the token, so a reload works as before.
    assert.deepEqual(accessParams(page.url()), []);
    page.consoleLines.length = 0;
    await page.reload();
    await waitForBoard(page);
    assert.deepEqual(accessParams(page.url()), []);
    assert.deepEqual(await evalInPage(server, 'return 40 + 2'), 42);
    await page.close();

    const spent = await openPage(context, url);
    await waitForPage(spent, () => document.getElementById('access-token-line') !== null);
    assert.equal(await spent.evaluate(() => document.getElementById('access-token-line').textContent), noTokenLine());
    await spent.close();

    // A page of our origin served without the token (here by another
    // client's fetch, which is no navigation) trades the ticket itself.
    const traded = `${server.base}/?brixel_ticket=${await newTicket()}`;
    const isTraded = (u) => u.href === traded;
    await context.route(isTraded, async (route) => {
      const r = await request(server.port, 'GET', '/', { token: null });
      await route.fulfill({ status: r.status, contentType: r.headers['content-type'], body: r.bodyBuf });
    });
    const fallbackExchanges = watchExchanges();
    const fallback = await openPage(context, traded);
    await waitForPage(fallback, () => !location.search.includes('brixel_ticket'));
    fallbackExchanges.stop();
    assert.equal(fallbackExchanges.seen.length, 1);
    assert.deepEqual(accessParams(fallback.url()), []);
    assert.deepEqual(await evalInPage(server, 'return 40 + 2'), 42);
    await context.unroute(isTraded);
    await fallback.close();
  });

  test('the page\'s bytes are today\'s for every load that spends no ticket; the owner\'s navigation gets the token in them, never stored', async () => {
    const plain = await request(server.port, 'GET', '/', { token: null });
    assert.equal(plain.status, 200);
    const ticket = await newTicket();
    const navigation = { 'Sec-Fetch-Mode': 'navigate', 'Sec-Fetch-Dest': 'document' };
    const unspent = [
      ['no navigation', {}],
      ['a fetch', { 'Sec-Fetch-Mode': 'cors', 'Sec-Fetch-Dest': 'empty' }],
      ['a prefetch', { ...navigation, 'Sec-Purpose': 'prefetch' }],
      ['a prerender', { ...navigation, 'Sec-Purpose': 'prefetch;prerender' }],
      ['an older prefetch', { ...navigation, Purpose: 'prefetch' }],
    ];
    for (const path of ['/', '/index.html']) {
      for (const [what, headers] of unspent) {
        const r = await request(server.port, 'GET', `${path}?brixel_ticket=${ticket}`, { token: null, headers });
        assert.deepEqual([r.status, r.rawHeaders], [plain.status, plain.rawHeaders], `${path} ${what}`);
        assert.ok(r.bodyBuf.equals(plain.bodyBuf), `${path} ${what}`);
      }
    }
    const gzip = { 'Accept-Encoding': 'gzip' };
    const plainGzip = await request(server.port, 'GET', '/', { token: null, headers: gzip });
    const prefetchGzip = await request(server.port, 'GET', `/?brixel_ticket=${ticket}`,
      { token: null, headers: { ...gzip, ...navigation, 'Sec-Purpose': 'prefetch' } });
    assert.deepEqual(prefetchGzip.rawHeaders, plainGzip.rawHeaders);
    assert.ok(prefetchGzip.bodyBuf.equals(plainGzip.bodyBuf));

    // This process is the server's own user: as a browser would, it spends the ticket.
    const spent = await request(server.port, 'GET', `/?_cb=1&brixel_ticket=${ticket}`, { token: null, headers: navigation });
    assert.equal(spent.status, 200);
    assert.equal(spent.body, plain.body.replace('<head>', `<head><meta name="brixel-token" content="${server.token}">`));
    assert.deepEqual(spent.rawHeaders.filter(([name]) => !['Content-Length', 'Connection'].includes(name)), [
      ['Content-Type', 'text/html; charset=utf-8'],
      ['Cache-Control', 'no-store, no-cache, must-revalidate, proxy-revalidate'],
      ['Pragma', 'no-cache'],
      ['Surrogate-Control', 'no-store'],
      ['Referrer-Policy', 'no-referrer'],
      ['Content-Security-Policy', plain.headers['content-security-policy']],
    ]);
    assert.equal((await ownExchange(ticket)).status, 403);
  });

  for (const opaque of [false, true]) {
    test(`a page of another site ${opaque ? 'in its own opaque frame ' : ''}that fetches, trades and frames the ticket's address reads no token`, async () => {
      const ticket = await newTicket();
      const target = `${server.base}/?brixel_ticket=${ticket}`;
      const thief = await openPage(context, await ticketThief(target, `${server.base}/ticket/exchange?brixel_ticket=${ticket}`, { opaque }));
      const found = await waitForPage(thief, () => window.found, { timeoutMs: 120000 });
      assert.ok(!JSON.stringify(found).includes(server.token), JSON.stringify(found).slice(0, 400));
      assert.equal(found.exchange, '403 Forbidden');
      assert.match(found.framed, /^(null|error SecurityError)$/);
      assert.equal(found.framedAddress, 'error SecurityError');
      // Its fetch got the page without the token (its own origin, not an
      // opaque one, is refused outright); its frame, as the owner's browser
      // loads it, spent the ticket, which leaves the tab none.
      assert.match(found.fetched, opaque ? /^200 <!DOCTYPE html>/ : /^403 Forbidden$/);
      assert.equal((await ownExchange(ticket)).status, 403);
      await thief.close();
    });
  }
});

describe('the workspace tab behind VSCODE_PROXY_URI', () => {
  test('the ticket\'s address through the proxy gives a working page', async () => {
    const proxyPort = await workspaceProxy();
    const dir = tempDir('brixel-page-');
    fs.cpSync(FIXTURE, dir, { recursive: true });
    const proxyUri = `http://127.0.0.1:${proxyPort}/proxy/{{port}}/`;
    const server = await startTestServer(fs.realpathSync(dir), { env: isolatedEnv({ VSCODE_PROXY_URI: proxyUri }) });
    writeToken(server.port, server.token);
    const context = await launchBrowser();
    try {
      const env = startEnv({ VSCODE_PROXY_URI: proxyUri });
      assert.equal((await brixel(['open', '--port', String(server.port)], { env })).status, 0);
      const addTab = readJsonLines(env.VELK_CLI_LOG)[1];
      const url = new URL(JSON.parse(addTab[addTab.indexOf('--initial-state') + 1]).url);
      assert.equal(url.origin + url.pathname, `http://127.0.0.1:${proxyPort}/proxy/${server.port}/`);
      const page = await openPage(context, url.href);
      await waitForBoard(page);
      assert.equal(await page.evaluate(() => document.getElementById('access-token-line')), null);
      // Out of the address, kept by the tab under the page's own path.
      assert.deepEqual(accessParams(page.url()), []);
      assert.deepEqual(await page.evaluate(() => ({ ...sessionStorage })), { [`brixel.token:/proxy/${server.port}/`]: server.token });
    } finally {
      await context.close();
      await server.stop();
    }
  });
});

describe('the tsci live tab of a real start', { timeout: 300000 }, () => {
  test('RunFrame loads through the proxy with the token; tsci dev\'s own port answers no page', { timeout: 240000 }, async () => {
    requireExampleToolchain();
    const env = startEnv();
    const dir = exampleProject(env);
    copyExampleBuild(dir);
    const { child, port, tsci } = await spawnStart(dir, env, usedPorts);
    const context = await launchBrowser();
    try {
      await child.waitFor(/brixel listening on http:\/\/127\.0\.0\.1:\d+\n/, 90000);
      const url = /^OK: open (\S+)$/m.exec(child.stdoutText)[1];
      const refused = [];
      const runframe = [];
      const page = await openPage(context, `${url}#tsci-live`);
      page.on('response', (r) => {
        const where = new URL(r.url());
        if (where.port !== String(port)) return;
        if (r.status() === 403) refused.push(where.pathname);
        if (where.pathname.startsWith('/runframe/')) runframe.push(`${r.status()} ${where.pathname}${where.search}`);
      });
      // RunFrame's own script asks the proxy for the board's source.
      const board = '200 /runframe/api/files/get?file_path=lib%2Findex.tsx';
      for (let i = 0; i < 600 && !runframe.includes(board); i++) await new Promise((r) => setTimeout(r, 100));
      assert.ok(runframe.includes(board), runframe.join('\n'));
      assert.ok(runframe.some((l) => l.startsWith('200 /runframe/standalone.min.js')), runframe.join('\n'));
      assert.deepEqual(refused.filter((p) => p.startsWith('/runframe/')), [], 'nothing of RunFrame is refused');
      const frame = page.frames().find((f) => new URL(f.url()).pathname === '/runframe/');
      assert.equal(await frame.evaluate(() => document.querySelector('#access-token-line')), null);
      await waitForBoard(page);
      // What was refused (RunFrame's own absolute script, say) has no route anyway.
      for (const p of new Set(refused)) assert.equal((await request(port, 'GET', p)).status, 404, p);

      // Live updates: RunFrame polls tsci dev's events through the proxy.
      const polled = () => runframe.some((l) => l.startsWith('200 /runframe/api/events/list'));
      for (let i = 0; i < 300 && !polled(); i++) await new Promise((r) => setTimeout(r, 100));
      assert.ok(polled(), runframe.join('\n'));
      // RunFrame's file API writes into the project, and nowhere else.
      const source = path.join(dir, 'lib/index.tsx');
      const before = fs.readFileSync(source, 'utf8');
      const probe = path.join(dir, 'probe', 'from-runframe.txt');
      const escaped = path.join(path.dirname(dir), 'escaped-from-runframe.txt');
      const written = await frame.evaluate(async () => {
        const upsert = (file_path) => fetch('api/files/upsert', { method: 'POST', headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ file_path, text_content: 'probe\n' }) }).then((r) => r.status);
        return [await upsert('probe/from-runframe.txt'), await upsert('../escaped-from-runframe.txt'), await upsert('/tmp/x.txt')];
      });
      assert.deepEqual(written, [200, 400, 400]);
      for (let i = 0; i < 100 && !fs.existsSync(probe); i++) await new Promise((r) => setTimeout(r, 100));
      assert.equal(fs.readFileSync(probe, 'utf8'), 'probe\n');

      // Another site's page in the same browser: refused, nothing written.
      const attacker = await openPage(context, await otherSite(tsci));
      await waitForPage(attacker, () => document.title === 'sent');
      const stored = await request(port, 'GET', '/runframe/api/files/get?file_path=lib%2Findex.tsx');
      assert.equal(JSON.parse(stored.body).file.text_content, before);
      assert.equal(fs.readFileSync(source, 'utf8'), before);
      assert.ok(!fs.existsSync(escaped) && !fs.existsSync(path.join(path.dirname(dir), 'replaced-by-another-site.txt')));
      // A visit to tsci dev's port names the preview's address instead.
      const visit = await attacker.goto(`http://127.0.0.1:${tsci}/`);
      assert.equal(visit.status(), 403);
      assert.equal(await visit.text(), `This tsci dev answers brixel only: open the preview at http://127.0.0.1:${port}/\n`);
    } finally {
      await context.close();
      await stopProcess(child, 'SIGINT');
    }
  });
});
