// Helpers for the tests of the served files and models: a test server over a
// throwaway copy of a fixture project, and raw HTTP requests that keep the
// reply headers in the order they were sent.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

import { ROOT, freePort, isolatedEnv, startProcess, stopProcess, tempDir } from './run.mjs';

export const TEST_SERVER = process.env.BRIXEL_TEST_SERVER || path.join(ROOT, 'build', 'brixel_test_server');
export const ASSETS = path.join(ROOT, 'build', 'assets');
export const STAND_INS = path.join(ROOT, 'tests', 'stand-ins');
export const FIXTURE = path.join(ROOT, 'tests', 'fixtures', 'soic-blinker');

export const CROSS_ORIGIN = [
  ['access-control-allow-origin', '*'],
  ['access-control-allow-methods', 'GET,POST,OPTIONS'],
  ['access-control-allow-headers', 'Content-Type'],
];
export const NO_STORE = [
  ['cache-control', 'no-store, no-cache, must-revalidate, proxy-revalidate'],
  ['pragma', 'no-cache'],
  ['surrogate-control', 'no-store'],
];

// A copy of the fixture project (or an empty project) in a temporary folder.
export function copyProject(from = FIXTURE) {
  const dir = tempDir('brixel-served-');
  if (from) fs.cpSync(from, dir, { recursive: true });
  return fs.realpathSync(dir);
}

// Starts the test server on a free port; resolves once it listens.
export async function startServer(projectDir, { args = [], env = {}, baseEnv } = {}) {
  const port = await freePort();
  const child = startProcess(TEST_SERVER, [projectDir, String(port), String(await freePort()), ...args], {
    env: { ...(baseEnv || isolatedEnv()), ...env },
  });
  await child.waitFor(/brixel listening on http:\/\/127\.0\.0\.1:\d+/, 20000);
  return { port, child, stop: () => stopProcess(child) };
}

// One request; resolves to {status, headers: [[lower-name, value], ...], body: Buffer}.
export function request(port, method, target, { body, headers = {} } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method, path: target, headers, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const pairs = [];
        for (let i = 0; i < res.rawHeaders.length; i += 2) pairs.push([res.rawHeaders[i].toLowerCase(), res.rawHeaders[i + 1]]);
        resolve({ status: res.statusCode, headers: pairs, body: Buffer.concat(chunks), text: Buffer.concat(chunks).toString('utf8') });
      });
    });
    req.on('error', reject);
    req.setTimeout(180000, () => req.destroy(new Error(`${method} ${target} timed out`)));
    if (body !== undefined) req.end(body);
    else req.end();
  });
}

export function header(reply, name) {
  const found = reply.headers.find(([n]) => n === name);
  return found ? found[1] : undefined;
}

// The reply's headers without the transport ones (length, date, keep-alive).
export function routeHeaders(reply) {
  const transport = new Set(['content-length', 'date', 'connection', 'keep-alive', 'transfer-encoding']);
  return reply.headers.filter(([n]) => !transport.has(n));
}
