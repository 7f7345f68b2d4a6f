// The board model: build GLB, re-bake with the example board's real bun and
// circuit-json-to-gltf, the cache, the fallback, and the modification stamp.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import http from 'node:http';
import path from 'node:path';
import { after, describe, test } from 'node:test';

import { EXAMPLE, isolatedEnv, stopAll, tempDir } from '../helpers/run.mjs';
import { ASSETS, CROSS_ORIGIN, PROJECT_FILE, copyProject, header, request, routeHeaders, startServer } from '../helpers/served.mjs';
import { plantTinyElements } from '../helpers/special_files.mjs';
import { PUBLIC_ADDRESS, enterLoopbackNetns } from '../helpers/start.mjs';

// Loopback only, with a stand-in public host (PUBLIC_ADDRESS) for redirects.
enterLoopbackNetns(import.meta.url);

after(stopAll);

const EXAMPLE_BIN = path.join(EXAMPLE, 'node_modules', '.bin');
const haveExampleBun = fs.existsSync(path.join(EXAMPLE_BIN, 'bun')) &&
  fs.existsSync(path.join(EXAMPLE, 'node_modules', 'circuit-json-to-gltf'));
const needsBun = haveExampleBun ? {} : { skip: 'examples/soic-blinker/node_modules is not installed (scripts/setup)' };

const glbOf = (project) => path.join(project, 'dist', 'lib', 'index', '3d.glb');

// A project whose node_modules is the example board's, with the example's bun on PATH.
function bakeableProject() {
  const project = copyProject();
  fs.symlinkSync(path.join(EXAMPLE, 'node_modules'), path.join(project, 'node_modules'));
  const env = isolatedEnv();
  env.PATH = `${EXAMPLE_BIN}:${env.PATH}`;
  return { project, env };
}

function rebakeFiles(home) {
  const dir = path.join(home, '.cache', 'brixel', 'rebakes');
  return fs.existsSync(dir) ? fs.readdirSync(dir) : [];
}

const count = (text, re) => (text.match(new RegExp(re, 'g')) || []).length;

describe('/glb', () => {
  test('at 1024 the build GLB is streamed with its headers', async () => {
    const project = copyProject();
    const server = await startServer(project, { textureResolution: 1024 });
    try {
      const reply = await request(server.port, 'GET', '/glb?t=1700000000000');
      assert.equal(reply.status, 200);
      const size = fs.statSync(glbOf(project)).size;
      assert.equal(header(reply, 'content-length'), String(size));
      assert.deepEqual(routeHeaders(reply), [['content-type', 'model/gltf-binary'], ['cache-control', 'no-cache'], ...PROJECT_FILE, ...CROSS_ORIGIN]);
      assert.ok(reply.body.equals(fs.readFileSync(glbOf(project))));
      assert.equal((await request(server.port, 'POST', '/glb')).status, 200, 'any method');
      assert.doesNotMatch(server.child.output, /re-bak/);
    } finally {
      await server.stop();
    }
  });

  test('without a GLB or a circuit the fallback line is printed and 404 answered', async () => {
    const project = copyProject();
    fs.rmSync(glbOf(project));
    fs.rmSync(path.join(project, 'dist', 'lib', 'index', 'circuit.json'));
    const server = await startServer(project);  // no board found: 1024, nothing to re-bake
    try {
      const reply = await request(server.port, 'GET', '/glb');
      assert.equal(reply.status, 404);
      assert.equal(reply.text, 'GLB not built yet');
      assert.deepEqual(routeHeaders(reply), [['content-type', 'text/plain; charset=UTF-8'], ...CROSS_ORIGIN]);
    } finally {
      await server.stop();
    }
    const forced = await startServer(project, { textureResolution: 2048 });
    try {
      const reply = await request(forced.port, 'GET', '/glb');
      assert.equal(reply.status, 404);
      await forced.child.waitFor(/rebake failed/, 5000);  // stderr may trail the reply
      assert.match(forced.child.output,
        /brixel: rebake failed \(reading .*circuit\.json: No such file or directory \(os error 2\)\) — falling back to tscircuit's 1024 GLB\n/);
    } finally {
      await forced.stop();
    }
  });

  test('a re-bake that cannot start or fails serves the build GLB', needsBun, async () => {
    const { project, env } = bakeableProject();
    // bun missing from PATH (and none under HOME).
    const noBun = await startServer(project, { textureResolution: 2048, baseEnv: { ...env, PATH: '/usr/bin:/bin' } });
    try {
      const reply = await request(noBun.port, 'GET', '/glb');
      assert.equal(reply.status, 200);
      assert.ok(reply.body.equals(fs.readFileSync(glbOf(project))));
      await noBun.child.waitFor(/rebake failed/, 5000);
      assert.match(noBun.child.output, /brixel: rebake failed \(spawning bun rebake-glb\.mjs: No such file or directory \(os error 2\)\) — falling back/);
    } finally {
      await noBun.stop();
    }
    // A resolution the script refuses: exit status 2, nothing left in the cache.
    const tooSmall = await startServer(project, { textureResolution: 50, baseEnv: env });
    try {
      const reply = await request(tooSmall.port, 'GET', '/glb');
      assert.equal(reply.status, 200);
      assert.ok(reply.body.equals(fs.readFileSync(glbOf(project))));
      await tooSmall.child.waitFor(/rebake failed/, 5000);
      assert.match(tooSmall.child.output, /bad resolution: 50 \(must be 64\.\.16384\)/);
      assert.match(tooSmall.child.output,
        /brixel: rebake failed \(bun rebake-glb\.mjs exited with exit status: 2; GLB not re-baked\) — falling back to tscircuit's 1024 GLB/);
      assert.deepEqual(rebakeFiles(env.HOME), []);
    } finally {
      await tooSmall.stop();
    }
  });

  test('a 30 mm board is re-baked at 2048 once, cached, and re-baked when the entry is empty (slow)', needsBun, async () => {
    const { project, env } = bakeableProject();
    const script = path.join(env.HOME, '.cache', 'brixel', 'rebake-glb.mjs');
    fs.mkdirSync(path.dirname(script), { recursive: true });
    fs.writeFileSync(script, '// edited by hand\n');
    const server = await startServer(project, { baseEnv: env });
    try {
      // Two requests at once for an unbaked board: one bake.
      const [a, b] = await Promise.all([request(server.port, 'GET', '/glb'), request(server.port, 'GET', '/glb')]);
      for (const reply of [a, b]) {
        assert.equal(reply.status, 200);
        assert.equal(reply.body.subarray(0, 4).toString('latin1'), 'glTF');
        assert.equal(header(reply, 'content-length'), String(reply.body.length));
      }
      assert.ok(a.body.equals(b.body));
      assert.ok(!a.body.equals(fs.readFileSync(glbOf(project))), 'not the build GLB');
      const out = server.child.output;
      assert.equal(count(out, 'brixel: re-baking GLB at 2048x2048 \\(this can take 10-120s\\) \\.\\.\\.\\n'), 1);
      assert.match(out, /rebake-glb: 2048x2048 -> .*\.tmp-\d+-\d+-[0-9a-f]{8} \(\d+ bytes, \d+ms\)/);
      const done = /brixel: re-bake done in \d+\.\ds -> (.*)\n/.exec(out);
      assert.ok(done, out);
      const files = rebakeFiles(env.HOME);
      assert.equal(files.length, 1, 'no temporary file left');
      assert.match(files[0], /^[0-9a-f]{16}-2048\.glb$/);
      assert.equal(done[1], path.join(env.HOME, '.cache', 'brixel', 'rebakes', files[0]));
      assert.ok(fs.readFileSync(done[1]).equals(a.body));

      // The hand-edited script was replaced by the program's own.
      assert.ok(fs.readFileSync(script).equals(fs.readFileSync(path.join(ASSETS, 'texts', 'rebake-glb.mjs'))));
      const scriptTime = fs.statSync(script).mtimeMs;

      // Cached: no second bake.
      const cached = await request(server.port, 'GET', '/glb');
      assert.ok(cached.body.equals(a.body));
      assert.equal(count(server.child.output, 're-baking GLB'), 1);

      // An empty entry is no hit: baked again; the identical script is left alone.
      fs.truncateSync(done[1], 0);
      const again = await request(server.port, 'GET', '/glb');
      assert.equal(again.status, 200);
      assert.ok(again.body.length > 0);
      assert.equal(count(server.child.output, 're-baking GLB'), 2);
      assert.equal(fs.statSync(script).mtimeMs, scriptTime);
      assert.doesNotMatch(server.child.output, /rebake failed|request error/);
    } finally {
      await server.stop();
    }
  });
});

// Every file and folder under dir, links as themselves (node_modules is one).
function fileList(dir) {
  const found = [];
  const walk = (rel) => {
    for (const entry of fs.readdirSync(path.join(dir, rel), { withFileTypes: true })) {
      const name = path.join(rel, entry.name);
      found.push(name);
      if (entry.isDirectory()) walk(name);
    }
  };
  walk('');
  return found.sort();
}

// A listener that counts every connection made to it.
async function countingListener(host) {
  const server = net.createServer((socket) => {
    server.connections += 1;
    socket.destroy();
  });
  server.connections = 0;
  await new Promise((resolve, reject) => server.once('error', reject).listen(0, host, resolve));
  return server;
}

describe('/glb re-bake of a hostile circuit.json', () => {
  // The models a cloned project names: loopback in every spelling, a file
  // outside the project (a FIFO, which a read would hang on) and a link to it
  // inside, a public host that redirects to loopback, and an address that
  // carries terminal controls into the converter's "Failed to load" line.
  test('fetches no model from loopback, private addresses or outside files, shows the controls, leaves the project as it was (slow)', needsBun, async () => {
    const { project, env } = bakeableProject();
    const v4 = await countingListener('127.0.0.1');
    const v6 = await countingListener('::1');
    const p4 = v4.address().port;
    const outside = tempDir('brixel-outside-');
    assert.equal(spawnSync('mkfifo', [path.join(outside, 'model.glb')]).status, 0);
    fs.symlinkSync(path.join(outside, 'model.glb'), path.join(project, 'lib', 'model.glb'));
    let publicHits = 0;
    const redirector = http.createServer((req, res) => {
      publicHits += 1;
      res.writeHead(302, { Location: `http://127.0.0.1:${p4}/after-redirect.glb` });
      res.end();
    });
    if (PUBLIC_ADDRESS) await new Promise((resolve) => redirector.listen(0, PUBLIC_ADDRESS, resolve));

    const controls = '\x1b]52;c;cm0gLXJmIH4=\x07\x1b]0;owned\x07\u009b2J\x1b[2J';
    const urls = [
      `http://127.0.0.1:${p4}/model.glb?${controls}`,
      `http://localhost:${p4}/model.glb`,
      `http://[::1]:${v6.address().port}/model.glb`,
      `http://2130706433:${p4}/model.glb`,
      `http://[::ffff:127.0.0.1]:${p4}/model.glb`,
      `file://${outside}/model.glb`,
      `file://${project}/lib/model.glb`,
      ...(PUBLIC_ADDRESS ? [`http://${PUBLIC_ADDRESS}:${redirector.address().port}/model.glb`] : []),
    ];
    const circuit = path.join(project, 'dist', 'lib', 'index', 'circuit.json');
    const doc = JSON.parse(fs.readFileSync(circuit, 'utf8'));
    const cad = doc.find((e) => e.type === 'cad_component');
    urls.forEach((url, i) => doc.push({ ...cad, cad_component_id: `cad_hostile_${i}`, model_glb_url: url }));
    fs.writeFileSync(circuit, JSON.stringify(doc));
    const before = fileList(project);

    const server = await startServer(project, { baseEnv: env });
    try {
      const reply = await request(server.port, 'GET', '/glb');
      assert.equal(reply.status, 200);
      assert.equal(reply.body.subarray(0, 4).toString('latin1'), 'glTF');
      assert.ok(!reply.body.equals(fs.readFileSync(glbOf(project))), 'the re-baked model, not the build GLB');
      const out = server.child.output;
      assert.match(out, /brixel: re-bake done in /);
      assert.equal(v4.connections + v6.connections, 0, 'no connection to loopback');
      if (PUBLIC_ADDRESS) assert.equal(publicHits, 1, 'the public host is asked, its redirect refused');
      for (const url of urls) assert.ok(out.includes(`Failed to load GLB from ${url.replace(controls, '')}`), url);
      assert.ok(out.includes('Failed to load GLB from ' +
        `http://127.0.0.1:${p4}/model.glb?\\x1B]52;c;cm0gLXJmIH4=\\x07\\x1B]0;owned\\x07\\x9B2J\\x1B[2J:`), out);
      assert.doesNotMatch(out, /\x1b\]|\x1b\[2J|\u009b/);
    } finally {
      await server.stop();
      redirector.close();
      v4.close();
      v6.close();
      fs.rmSync(outside, { recursive: true, force: true });
    }
    // Nothing of the re-bake is left in the project.
    assert.deepEqual(fileList(project), before);
  });
});

describe('/glb re-bake runs', () => {
  // A bun under HOME that records its arguments and writes a model named
  // after the resolution.
  function recordingHome() {
    const env = isolatedEnv();
    const bin = path.join(env.HOME, '.bun', 'bin');
    fs.mkdirSync(bin, { recursive: true });
    fs.writeFileSync(path.join(bin, 'bun'),
      '#!/bin/sh\nprintf \'%s %s %s\\n\' "$*" "$PWD" "$NODE_PATH" >> "$HOME/bun-runs.log"\nprintf \'glTF-rebaked-%s\' "$5" > "$4"\n',
      { mode: 0o755 });
    const runs = () => {
      const log = path.join(env.HOME, 'bun-runs.log');
      return fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean) : [];
    };
    return { env, runs };
  }

  test('bun never installs, and each board content is baked once', async () => {
    const project = copyProject();  // no node_modules: bun must not fetch the converter
    const { env, runs } = recordingHome();
    const server = await startServer(project, { baseEnv: env });
    try {
      const circuit = path.join(project, 'dist', 'lib', 'index', 'circuit.json');
      const first = await request(server.port, 'GET', '/glb');
      assert.equal(first.text, 'glTF-rebaked-2048');
      assert.equal(runs().length, 1);
      // The script is the program's own, in the cache folder, run in the
      // project with the project's node_modules on NODE_PATH.
      const [flag, script, input, output, resolution, cwd, nodePath] = runs()[0].split(' ');
      assert.deepEqual([flag, script, input, resolution, cwd, nodePath],
        ['--no-install', path.join(env.HOME, '.cache', 'brixel', 'rebake-glb.mjs'), circuit, '2048', project,
          path.join(project, 'node_modules')]);
      assert.match(output, /\/\.cache\/brixel\/rebakes\/[0-9a-f]{16}-2048\.glb\.tmp-\d+-\d+-[0-9a-f]{8}$/);

      assert.equal((await request(server.port, 'GET', '/glb')).text, 'glTF-rebaked-2048');
      assert.equal(runs().length, 1, 'a ready entry is served as it is');

      // A rebuilt board is a new key, noticed without a restart.
      fs.appendFileSync(circuit, '\n');
      assert.equal((await request(server.port, 'GET', '/glb')).text, 'glTF-rebaked-2048');
      assert.equal(runs().length, 2);
      assert.equal(rebakeFiles(env.HOME).length, 2);

      // A board grown past 200 mm calls for 8192 at once.
      const doc = JSON.parse(fs.readFileSync(circuit, 'utf8'));
      doc.find((e) => e.type === 'pcb_board').width = 250;
      fs.writeFileSync(circuit, JSON.stringify(doc));
      assert.equal((await request(server.port, 'GET', '/glb')).text, 'glTF-rebaked-8192');
      assert.equal(runs().length, 3);
    } finally {
      await server.stop();
    }
  });
});

describe('/glb/meta', () => {
  // The board's size is all the server reads of circuit.json: a file of
  // small elements under the size cap costs it no more than a few hundred MB.
  test('the board size is found behind a circuit.json of tiny elements, in bounded memory (slow)', async () => {
    const project = copyProject();
    const circuit = path.join(project, 'dist', 'lib', 'index', 'circuit.json');
    plantTinyElements(circuit, { type: 'pcb_via' });
    // The last element is a 30 mm board: 2048, so a re-bake is tried.
    const text = fs.readFileSync(circuit, 'latin1');
    fs.writeFileSync(circuit, text.slice(0, -1) + ',{"type":"pcb_board","width":30,"height":20}]', 'latin1');
    const server = await startServer(project, { baseEnv: { ...isolatedEnv(), PATH: '/usr/bin:/bin' } });
    try {
      const reply = await request(server.port, 'GET', '/glb');
      assert.equal(reply.status, 200);
      await server.child.waitFor(/rebake failed/, 5000);
      assert.match(server.child.output, /re-baking GLB at 2048x2048/);
      const status = fs.readFileSync(`/proc/${server.child.pid}/status`, 'utf8');
      const peakKb = Number(/VmHWM:\s+(\d+) kB/.exec(status)[1]);
      assert.ok(peakKb < 1024 * 1024, `peak resident size ${peakKb} kB`);
    } finally {
      await server.stop();
    }
  });

  test('the build GLB stamp and circuit.json\'s, zeros without them', async () => {
    const project = copyProject();
    const server = await startServer(project);
    try {
      const when = new Date('2030-01-02T03:04:05.678Z');
      fs.utimesSync(glbOf(project), when, when);
      const circuit = path.join(project, 'dist', 'lib', 'index', 'circuit.json');
      const built = new Date('2030-01-02T03:04:01.250Z');
      fs.utimesSync(circuit, built, built);
      const reply = await request(server.port, 'PUT', '/glb/meta');
      assert.equal(reply.status, 200);
      assert.deepEqual(routeHeaders(reply), [['content-type', 'application/json'], ...CROSS_ORIGIN]);
      const st = fs.statSync(glbOf(project), { bigint: true });
      const cst = fs.statSync(circuit, { bigint: true });
      assert.equal(reply.text, `{"circuit_mtime":${cst.mtimeNs / 1000000n},"mtime":${st.mtimeNs / 1000000n},"size":${st.size}}`);
      assert.ok(Math.abs(Number(st.mtimeNs / 1000000n) - when.getTime()) <= 1);
      assert.ok(Math.abs(Number(cst.mtimeNs / 1000000n) - built.getTime()) <= 1);

      // an SVG-only build rewrites circuit.json and leaves the model
      const rebuilt = new Date('2030-01-02T03:09:00.000Z');
      fs.utimesSync(circuit, rebuilt, rebuilt);
      const later = JSON.parse((await request(server.port, 'GET', '/glb/meta')).text);
      assert.deepEqual([later.circuit_mtime, later.mtime], [rebuilt.getTime(), Number(st.mtimeNs / 1000000n)]);

      fs.rmSync(glbOf(project));
      fs.rmSync(circuit);
      assert.equal((await request(server.port, 'GET', '/glb/meta')).text, '{"circuit_mtime":0,"mtime":0,"size":0}');
    } finally {
      await server.stop();
    }
  });
});
