// The test-only server (build/brixel_test_server): the preview server's
// routes over a project folder without `brixel start` and tsci dev, plus a
// raw HTTP helper that sends targets and bodies byte for byte.
//
// Every server's access token is remembered by port: `request` sends it
// (the X-Brixel-Token header) unless told `token: null` or another token,
// and `withToken` gives the headers for fetch.
import http from 'node:http';
import path from 'node:path';
import { ROOT, freePort, readToken, startProcess, stopProcess } from './run.mjs';

const tokens = new Map();

// The token of a server on the port: the one a test server named, else the
// one in the port's token file (a server that `brixel start` runs).
export function tokenFor(port) {
  return tokens.get(Number(port)) ?? readToken(port);
}

export function rememberToken(port, token) {
  tokens.set(Number(port), token);
}

// fetch options with the token of the server that `url` names added.
export function withToken(url, init = {}) {
  const token = tokenFor(new URL(url).port);
  if (!token) return init;
  return { ...init, headers: { ...(init.headers || {}), 'X-Brixel-Token': token } };
}

export const TEST_SERVER = process.env.BRIXEL_TEST_SERVER_BIN || path.join(ROOT, 'build', 'brixel_test_server');

// Starts a server on a free port and waits for its listening line.
// `child` (argv) is spawned in its own session and stored as the tsci dev child.
// `noSocketDiagnostics` serves as where the kernel cannot tell a
// connection's user (every connection without the token a stranger's).
export async function startTestServer(project, { tsciPort, env, child, textureResolution, noSocketDiagnostics } = {}) {
  const port = await freePort();
  const args = [project, String(port), String(tsciPort ?? await freePort())];
  if (textureResolution !== undefined) args.push('--texture-resolution', String(textureResolution));
  if (noSocketDiagnostics) args.push('--no-socket-diagnostics');
  if (child) args.push('--child', ...child);
  const proc = startProcess(TEST_SERVER, args, { env });
  await proc.waitFor(/brixel listening on http:\/\/127\.0\.0\.1:\d+\n/, 10000);
  const token = /test server token ([0-9a-f]{32})\n/.exec(proc.output)[1];
  rememberToken(port, token);
  return {
    port,
    url: `http://127.0.0.1:${port}`,
    token,
    // The page's address as `brixel start` prints it.
    pageUrl: `http://127.0.0.1:${port}/?brixel_token=${token}`,
    proc,
    stop: () => stopProcess(proc),
  };
}

// One request on a fresh connection. `target` goes out exactly as given;
// `body` is a string or Buffer; the port's token goes as X-Brixel-Token
// (`token`: another one, or null for none). Resolves with status, the raw
// header pairs in wire order, a lower-cased header map, and the body as
// Buffer and text.
export function request(port, method, target, { body, headers = {}, timeoutMs = 10000, token } = {}) {
  const sent = token === undefined ? tokenFor(port) : token;
  if (sent !== null && sent !== undefined) headers = { 'X-Brixel-Token': sent, ...headers };
  return new Promise((resolve, reject) => {
    const req = http.request({
      host: '127.0.0.1', port, method, path: target, headers, agent: false, timeout: timeoutMs,
    }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const buf = Buffer.concat(chunks);
        const pairs = [];
        for (let i = 0; i < res.rawHeaders.length; i += 2) pairs.push([res.rawHeaders[i], res.rawHeaders[i + 1]]);
        resolve({ status: res.statusCode, rawHeaders: pairs, headers: res.headers, bodyBuf: buf, body: buf.toString('utf8') });
      });
    });
    req.on('timeout', () => req.destroy(new Error(`${method} ${target} timed out`)));
    req.on('error', reject);
    if (body !== undefined) req.end(body);
    else req.end();
  });
}

// JSON convenience: POST a value (or raw text) and parse a JSON reply.
export async function postJson(port, target, value) {
  const body = typeof value === 'string' ? value : JSON.stringify(value);
  return request(port, 'POST', target, { body, headers: { 'Content-Type': 'application/json' } });
}

export async function getJson(port, target) {
  const r = await request(port, 'GET', target);
  return { ...r, json: r.body ? JSON.parse(r.body) : undefined };
}

// GET on a fresh connection, the body counted and dropped: the status and
// whether the body came whole (its Content-Length, then the end), or what
// went wrong when no reply came. `token` as for `request`.
export function download(port, target, { token, timeoutMs = 30000 } = {}) {
  const sent = token === undefined ? tokenFor(port) : token;
  const headers = sent ? { 'X-Brixel-Token': sent } : {};
  return new Promise((resolve) => {
    const req = http.get({ host: '127.0.0.1', port, path: target, headers, agent: false }, (res) => {
      let got = 0;
      let ended = false;
      res.on('data', (d) => { got += d.length; });
      res.on('end', () => { ended = true; });
      res.on('error', () => {});
      res.on('close', () => resolve({
        status: res.statusCode,
        whole: ended && got === Number(res.headers['content-length']),
      }));
    });
    req.setTimeout(timeoutMs, () => req.destroy(new Error(`GET ${target} timed out`)));
    req.on('error', (e) => resolve({ error: e.code || e.message }));
  });
}
