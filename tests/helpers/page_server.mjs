// The page tests' server: the real preview server (its test-server build,
// which serves a project without starting tsci dev) over a throwaway copy of
// the committed soic-blinker build, plus `brixel` clients aimed at it.
import fs from 'node:fs';
import path from 'node:path';
import { BRIXEL, ROOT, isolatedEnv, run, tempDir } from './run.mjs';
import { startTestServer, withToken } from './test_server.mjs';

export const FIXTURE = path.join(ROOT, 'tests', 'fixtures', 'soic-blinker');

export async function startPageServer({ fixture = FIXTURE } = {}) {
  const dir = tempDir('brixel-page-');
  fs.cpSync(fixture, dir, { recursive: true });
  const projectDir = fs.realpathSync(dir);
  const env = isolatedEnv();
  const server = await startTestServer(projectDir, { env });
  return {
    ...server,
    // The page's address, token and all, as `brixel start` prints it.
    url: server.pageUrl,
    base: server.url,
    projectDir,
    // Runs a brixel client against this server.
    brixel: (args, opts = {}) => run(BRIXEL, [...args, '--port', String(server.port)], { env, ...opts }),
    // One route over HTTP, answering the status and the parsed JSON body.
    async api(route, { method = 'GET', body } = {}) {
      const r = await fetch(server.url + route, withToken(server.url, {
        method,
        headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
      }));
      const text = await r.text();
      return { status: r.status, json: text ? JSON.parse(text) : null };
    },
  };
}

// `brixel eval --quiet` of a snippet; resolves to the page's parsed answer.
export async function evalInPage(server, code, timeoutSecs = 20) {
  const r = await server.brixel(['eval', '--quiet', '--timeout-secs', String(timeoutSecs), code]);
  if (r.status !== 0) throw new Error(`brixel eval failed (${r.status}): ${r.stderr}`);
  return JSON.parse(r.stdout);
}
