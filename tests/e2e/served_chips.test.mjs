// Chip footprints from lib/*.tsx and chip models through the converter
// stand-in, over real HTTP.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { isolatedEnv, stopAll, tempDir } from '../helpers/run.mjs';
import { CROSS_ORIGIN, STAND_INS, copyProject, request, routeHeaders, startServer } from '../helpers/served.mjs';

after(stopAll);

const JSON_HEADERS = [['content-type', 'application/json'], ...CROSS_ORIGIN];

describe('/chip-footprint/', () => {
  let server;
  let project;
  before(async () => {
    project = copyProject();
    server = await startServer(project);
  });
  after(() => server.stop());

  test('designators of the example board', async () => {
    for (const [ref, footprint] of [['U1', 'soic8'], ['C1', '0603'], ['R1', '0603'], ['D1', '0603']]) {
      const reply = await request(server.port, 'GET', `/chip-footprint/${ref}?x=1`);
      assert.equal(reply.status, 200, ref);
      assert.deepEqual(routeHeaders(reply), JSON_HEADERS);
      assert.equal(reply.text, JSON.stringify({ footprint }));
    }
  });

  test('invalid or unknown designators answer one 404', async () => {
    for (const ref of ['', 'U-1', 'U%201', 'J1', 'u1', 'U1/', 'U1.glb']) {
      const reply = await request(server.port, 'POST', `/chip-footprint/${ref}`);
      assert.equal(reply.status, 404, ref);
      assert.deepEqual(routeHeaders(reply), JSON_HEADERS);
      assert.equal(reply.text, '{"error":"unknown refdes"}', ref);
    }
  });

  test('an edit of the sources is seen at once', async () => {
    fs.writeFileSync(path.join(project, 'lib', 'extra.tsx'), `<chip footprint='Qfn20.x-1' name='U7' />`);
    assert.equal((await request(server.port, 'GET', '/chip-footprint/U7')).text, '{"footprint":"Qfn20.x-1"}');
  });
});

describe('/chip-glb/', () => {
  // The user's own cache, beside the re-bake cache: a fresh HOME starts empty.
  const dir = tempDir();
  const modeFile = path.join(dir, 'mode');
  const log = path.join(dir, 'step2glb.log');
  const env = isolatedEnv({ STANDIN_STEP2GLB_MODE_FILE: modeFile, STANDIN_STEP2GLB_LOG: log });
  env.PATH = `${STAND_INS}:${env.PATH}`;
  const cache = path.join(env.HOME, '.cache/brixel/chip-glb');
  const entry = path.join(cache, 'Package_SO__TSSOP-20_4.4x6.5mm_P0.65mm.glb');
  let server;
  before(async () => {
    const project = copyProject();
    fs.writeFileSync(path.join(project, 'lib', 'more.tsx'), [
      '<chip name="U8" footprint="tssop20" />',
      '<chip name="U9" footprint="SOIC8" />',
      '<chip name="U10" footprint="nosuchpackage" />',
    ].join('\n'));
    server = await startServer(project, { baseEnv: env });
  });
  after(() => server.stop());

  const jsonError = async (target) => {
    const reply = await request(server.port, 'GET', target);
    assert.equal(reply.status, 404, target);
    assert.deepEqual(routeHeaders(reply), JSON_HEADERS);
    return JSON.parse(reply.text).error;
  };

  test('errors before any conversion', async () => {
    assert.equal(await jsonError('/chip-glb/.glb'), 'invalid refdes');
    assert.equal(await jsonError('/chip-glb/U-1.glb'), 'invalid refdes');
    assert.equal(await jsonError('/chip-glb/Q7.glb'), "no footprint prop for 'Q7' in lib/*.tsx");
    assert.equal(await jsonError('/chip-glb/U9.glb'), "no kicad mapping for footprint 'SOIC8' — add to TSCIRCUIT_TO_KICAD");
    assert.equal(await jsonError('/chip-glb/U10.glb'), "no kicad mapping for footprint 'nosuchpackage' — add to TSCIRCUIT_TO_KICAD");
    // Without ".glb" the path is no route at all.
    const plain = await request(server.port, 'GET', '/chip-glb/U1');
    assert.equal(plain.status, 404);
    assert.equal(plain.text, 'Not found');
  });

  test('a failed conversion reports the converter and caches nothing', async () => {
    fs.writeFileSync(modeFile, 'fail');
    const message = await jsonError('/chip-glb/U8.glb');
    assert.equal(message, "step2glb from-library Package_SO/TSSOP-20_4.4x6.5mm_P0.65mm failed: error: no 3D model " +
      "'Package_SO/TSSOP-20_4.4x6.5mm_P0.65mm.step' in the library\nsearched '/usr/share/kicad/3dmodels'");
    assert.ok(!fs.existsSync(entry));
    assert.deepEqual(fs.readdirSync(cache).filter((n) => n.startsWith('Package_SO__TSSOP-20_4.4x6.5mm_P0.65mm.glb')), []);
    // A HOME under the shared /tmp gets private folders all the way.
    const folders = cache.startsWith('/tmp/') ? [cache, path.dirname(cache), path.dirname(path.dirname(cache))] : [];
    for (const folder of folders) assert.equal(fs.statSync(folder).mode & 0o077, 0, `${folder} is private`);
  });

  test('a conversion is cached and served as a GLB', async () => {
    fs.writeFileSync(modeFile, 'ok');
    const reply = await request(server.port, 'GET', '/chip-glb/U8.glb');
    assert.equal(reply.status, 200, reply.text);
    assert.deepEqual(routeHeaders(reply), [['content-type', 'model/gltf-binary'], ...CROSS_ORIGIN]);
    assert.equal(reply.body.subarray(0, 4).toString('latin1'), 'glTF');
    assert.ok(fs.readFileSync(entry).equals(reply.body), 'cached in the user\'s own folder');

    // Served from the cache, even when the converter would fail now.
    fs.writeFileSync(modeFile, 'fail');
    const runs = fs.readFileSync(log, 'utf8').trim().split('\n').length;
    const again = await request(server.port, 'GET', '/chip-glb/U8.glb');
    assert.equal(again.status, 200);
    assert.ok(again.body.equals(reply.body));
    assert.equal(fs.readFileSync(log, 'utf8').trim().split('\n').length, runs);
  });
});

describe('/chip-glb/ without the converter', () => {
  test('answers the spawn failure', async () => {
    const project = copyProject();
    fs.writeFileSync(path.join(project, 'lib', 'more.tsx'), '<chip name="U8" footprint="to263_3" />');
    const server = await startServer(project, { baseEnv: isolatedEnv({ PATH: '/usr/bin:/bin' }) });
    try {
      const reply = await request(server.port, 'GET', '/chip-glb/U8.glb');
      assert.equal(reply.status, 404);
      assert.equal(JSON.parse(reply.text).error, 'step2glb spawn failed: No such file or directory (os error 2)');
    } finally {
      await server.stop();
    }
  });
});
