// The folder reveal through the velk-vscode stand-in.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';

import { isolatedEnv, stopAll, tempDir } from '../helpers/run.mjs';
import { CROSS_ORIGIN, STAND_INS, copyProject, request, routeHeaders, startServer } from '../helpers/served.mjs';

after(stopAll);

const lines = (file) => (fs.existsSync(file) ? fs.readFileSync(file, 'utf8').trim().split('\n').filter(Boolean).map(JSON.parse) : []);

test('the reveal runs both calls and reports the second one', async () => {
  const project = copyProject();
  const dir = tempDir();
  const log = path.join(dir, 'vscode.log');
  const config = path.join(dir, 'config.json');
  const env = isolatedEnv({ STANDIN_VSCODE_LOG: log, STANDIN_VSCODE_CONFIG: config });
  env.PATH = `${STAND_INS}:${env.PATH}`;
  const server = await startServer(project, { baseEnv: env });
  try {
    const reveal = () => request(server.port, 'POST', '/api/reveal-folder', { body: 'ignored' });
    const cases = [
      [{}, true],
      [{ sidebar: 1 }, true],  // the first call's outcome does not count
      [{ reveal: 3 }, false],
    ];
    for (const [statuses, ok] of cases) {
      fs.writeFileSync(config, JSON.stringify(statuses));
      const before = lines(log).length;
      const reply = await reveal();
      assert.equal(reply.status, 200);
      assert.deepEqual(routeHeaders(reply), [['content-type', 'application/json'], ...CROSS_ORIGIN]);
      assert.equal(reply.text, JSON.stringify({ ok, path: project }), JSON.stringify(statuses));
      assert.deepEqual(lines(log).slice(before), [['sidebar', 'show'], ['reveal', project]]);
    }
    // The tool's own output stays off the server's terminal.
    assert.doesNotMatch(server.child.output, /velk-vscode stand-in/);

    const before = lines(log).length;
    const get = await request(server.port, 'GET', '/api/reveal-folder');
    assert.equal(get.status, 404);
    assert.equal(get.text, 'Not found');
    assert.equal(lines(log).length, before, 'GET runs nothing');
  } finally {
    await server.stop();
  }
});

test('without velk-vscode the reveal is not ok', async () => {
  const project = copyProject();
  const server = await startServer(project, { baseEnv: isolatedEnv({ PATH: '/usr/bin:/bin' }) });
  try {
    const reply = await request(server.port, 'POST', '/api/reveal-folder');
    assert.equal(reply.status, 200);
    assert.equal(reply.text, JSON.stringify({ ok: false, path: project }));
  } finally {
    await server.stop();
  }
});
