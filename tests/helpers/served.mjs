// Helpers for the tests of the served files and models: the test server over
// a throwaway copy of a fixture project, and replies with lower-cased header
// pairs in the order they were sent.
import fs from 'node:fs';
import path from 'node:path';

import { ROOT, isolatedEnv, tempDir } from './run.mjs';
import { request as rawRequest, startTestServer } from './test_server.mjs';

export const ASSETS = path.join(ROOT, 'build', 'assets');
export const STAND_INS = path.join(ROOT, 'tests', 'stand-ins');
export const FIXTURE = path.join(ROOT, 'tests', 'fixtures', 'soic-blinker');

export const CROSS_ORIGIN = [
  ['access-control-allow-origin', '*'],
  ['access-control-allow-methods', 'GET,POST,OPTIONS'],
  ['access-control-allow-headers', 'Content-Type,X-Brixel-Token'],
];
// Pages keep their address, and with it the access token, out of Referer headers.
export const NO_REFERRER = [['referrer-policy', 'no-referrer']];
// A project's file (a build output, its JSON documents, the model) opened on its own runs nothing.
export const PROJECT_FILE = [['x-content-type-options', 'nosniff'],
  ['content-security-policy', "sandbox; default-src 'none'; style-src 'unsafe-inline'; img-src data:"]];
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
export async function startServer(projectDir, { textureResolution, env = {}, baseEnv } = {}) {
  const server = await startTestServer(projectDir, { textureResolution, env: { ...(baseEnv || isolatedEnv()), ...env } });
  return { ...server, child: server.proc };
}

// One request; resolves to {status, headers: [[lower-name, value], ...], body: Buffer, text}.
// The port's token goes along unless `token` says otherwise (null: none).
export async function request(port, method, target, { body, headers = {}, token } = {}) {
  const reply = await rawRequest(port, method, target, { body, headers, token, timeoutMs: 180000 });
  return {
    status: reply.status,
    headers: reply.rawHeaders.map(([n, v]) => [n.toLowerCase(), v]),
    body: reply.bodyBuf,
    text: reply.body,
  };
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
