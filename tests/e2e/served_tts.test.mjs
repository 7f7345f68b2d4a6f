// The speech relay against the speech-service stand-in on 127.0.0.1:8795
// (skipped when that port is taken), the speech cache rules, clips too
// large to keep, and another user's program on the port.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { otherUser, reachedBy, residentMb, squat } from '../helpers/other_user.mjs';
import { isolatedEnv, stopAll, stopProcess } from '../helpers/run.mjs';
import { CROSS_ORIGIN, copyProject, header, request, routeHeaders, startServer } from '../helpers/served.mjs';
import { TTS_PORT, clipBytes, startTtsService } from '../stand-ins/tts-service.mjs';

after(stopAll);

const service = await startTtsService();
if (!service) console.log(`# speech relay tests skipped: 127.0.0.1:${TTS_PORT} is taken`);
const needsService = service ? {} : { skip: `127.0.0.1:${TTS_PORT} is taken` };
after(() => service?.close());

const post = (port, body) => request(port, 'POST', '/api/tts', { body, headers: { 'Content-Type': 'application/json' } });
const synthCount = () => service.requests.filter((r) => r.url === '/synth').length;

describe('/api/tts', needsService, () => {
  let server;
  let env;
  before(async () => {
    env = isolatedEnv();
    server = await startServer(copyProject(), { baseEnv: env });
  });
  after(() => server?.stop());

  test('a clip is relayed, cached, and answered from the cache', async () => {
    const first = await post(server.port, '{"text":"Hello"}');
    assert.equal(first.status, 200, first.text);
    assert.deepEqual(routeHeaders(first), [['content-type', 'audio/mpeg'], ['x-brixel-tts-cache', 'miss'], ...CROSS_ORIGIN]);
    const synth = service.requests.at(-2);
    assert.equal(synth.url, '/synth');
    assert.equal(synth.body, '{"rate":"+0%","text":"Hello","voice":"en-US-AndrewNeural"}');
    assert.equal(synth.contentType, 'application/json');
    const id = service.requests.at(-1).url.slice('/history/'.length, -'.mp3'.length);
    assert.ok(first.body.equals(clipBytes(id)));

    const before = service.requests.length;
    const second = await post(server.port, '{"text":"Hello"}');
    assert.equal(header(second, 'x-brixel-tts-cache'), 'hit');
    assert.ok(second.body.equals(first.body));
    assert.equal(service.requests.length, before, 'the service is not asked again');

    const dir = path.join(env.TMPDIR, 'brixel-tts');
    assert.equal(fs.statSync(dir).mode & 0o777, 0o700);
    assert.deepEqual(fs.readdirSync(dir), ['df73a25ea090be92.mp3']);
  });

  test('text, voice and rate make the key; defaults stand in for other types', async () => {
    const n = synthCount();
    assert.equal(header(await post(server.port, '{"text":"Hello "}'), 'x-brixel-tts-cache'), 'miss');
    assert.equal(header(await post(server.port, '{"text":"Hello","voice":42,"rate":null}'), 'x-brixel-tts-cache'), 'hit');
    await post(server.port, '{"text":"Hi","voice":"en-GB-Sonia","rate":"-10%"}');
    assert.equal(synthCount(), n + 2);
    assert.equal(service.requests.filter((r) => r.url === '/synth').at(-1).body, '{"rate":"-10%","text":"Hi","voice":"en-GB-Sonia"}');
  });

  test('missing text is a 400 and asks nothing', async () => {
    const n = service.requests.length;
    for (const body of ['{}', '{"text":"   \\n\\t"}', '{"text":5}', 'hello', '["text"]', '']) {
      const reply = await post(server.port, body);
      assert.equal(reply.status, 400, body);
      assert.equal(reply.text, 'missing text');
      assert.deepEqual(routeHeaders(reply), [['content-type', 'text/plain; charset=UTF-8'], ...CROSS_ORIGIN]);
    }
    assert.equal(service.requests.length, n);
  });

  test('bad answers of the service are 502s, and nothing is cached', async () => {
    const cases = [
      [{ status: 500 }, /^tts synth failed: http:\/\/127\.0\.0\.1:8795\/synth: .*500/],
      [{ body: '{"clip":{"id":17}}' }, /^tts synth returned no clip id$/],
      [{ body: 'not json' }, /^tts synth returned no clip id$/],
      [{ body: '{"clip":{}}' }, /^tts synth returned no clip id$/],
      [{ body: '{"clip":{"id":"../../etc/passwd"}}' }, /^tts synth returned no clip id$/],
      [{ body: '{"clip":{"id":"a b"}}' }, /^tts synth returned no clip id$/],
      [{ body: '{"clip":{"id":""}}' }, /^tts synth returned no clip id$/],
    ];
    for (const [next, want] of cases) {
      service.next = next;
      const reply = await post(server.port, JSON.stringify({ text: `bad ${JSON.stringify(next)}` }));
      assert.equal(reply.status, 502, JSON.stringify(next));
      assert.match(reply.text, want);
      assert.deepEqual(routeHeaders(reply), [['content-type', 'text/plain'], ...CROSS_ORIGIN]);
    }
    service.clipStatus = 404;
    try {
      const reply = await post(server.port, '{"text":"clip missing"}');
      assert.equal(reply.status, 502);
      assert.match(reply.text, /^tts fetch mp3 failed: http:\/\/127\.0\.0\.1:8795\/history\/clip-\d+\.mp3: .*404/);
    } finally {
      service.clipStatus = 0;
    }
    // None of them left a clip: the same texts are synthesised again.
    const n = synthCount();
    assert.equal(header(await post(server.port, '{"text":"clip missing"}'), 'x-brixel-tts-cache'), 'miss');
    assert.equal(synthCount(), n + 1);
  });

  test('a clip over 16 MiB is refused as the service being down, and neither kept nor cached', async () => {
    const bound = 16 << 20;
    const cases = [
      [bound, false, 200],
      [bound + 1, false, 502],
      [1 << 30, false, 502],
      [64 << 20, true, 502],
    ];
    const rssBefore = residentMb(server.proc.pid);
    const refused = [];
    for (const [size, chunked, status] of cases) {
      Object.assign(service, { clipSize: size, clipChunked: chunked });
      const what = `${size} bytes${chunked ? ', chunked' : ''}`;
      try {
        const reply = await post(server.port, JSON.stringify({ text: `large clip ${what}` }));
        assert.equal(reply.status, status, what);
        if (status === 200) {
          assert.equal(reply.body.length, size, what);
        } else {
          assert.match(reply.text, new RegExp(`^tts fetch mp3 failed: http://127\\.0\\.0\\.1:8795/history/clip-\\d+\\.mp3: the reply is larger than ${bound} bytes$`), what);
          refused.push(`large clip ${what}`);
        }
      } finally {
        Object.assign(service, { clipSize: 0, clipChunked: false });
      }
    }
    assert.ok(residentMb(server.proc.pid) - rssBefore < 64, 'no large clip was kept');
    for (const text of refused) assert.equal(header(await post(server.port, JSON.stringify({ text })), 'x-brixel-tts-cache'), 'miss', text);
  });

  test('only POST is routed; a body that is not UTF-8 is a request error', async () => {
    const get = await request(server.port, 'GET', '/api/tts');
    assert.equal(get.status, 404);
    assert.equal(get.text, 'Not found');
    const bad = await request(server.port, 'POST', '/api/tts', { body: Buffer.from([0x7b, 0xff, 0x7d]) });
    assert.equal(bad.status, 500);
    assert.equal(bad.body.length, 0);
    assert.equal(header(bad, 'access-control-allow-origin'), undefined);
  });
});

describe('/api/tts cache folder', needsService, () => {
  test('a speech folder open to others is not used', async () => {
    const env = isolatedEnv();
    const dir = path.join(env.TMPDIR, 'brixel-tts');
    fs.mkdirSync(dir);
    fs.chmodSync(dir, 0o777);
    const server = await startServer(copyProject(), { baseEnv: env });
    try {
      for (let i = 0; i < 2; i++) {
        const reply = await post(server.port, '{"text":"open folder"}');
        assert.equal(reply.status, 200);
        assert.equal(header(reply, 'x-brixel-tts-cache'), 'miss');
      }
      assert.deepEqual(fs.readdirSync(dir), []);
    } finally {
      await server.stop();
    }
  });
});

describe('/api/tts with another user\'s program on the speech port', needsService, () => {
  test('nothing is sent to it: the relay answers as if the service were down', async (t) => {
    const user = await otherUser(after);
    if (!user.name) return t.skip(user.reason);
    const server = await startServer(copyProject());
    await service.close();
    const squatter = await squat(user, TTS_PORT);
    try {
      const reply = await post(server.port, '{"text":"the first step, for another user to hear"}');
      assert.equal(reply.status, 502);
      assert.equal(reply.text, `tts synth failed: http://127.0.0.1:${TTS_PORT}/synth: refused: 127.0.0.1:${TTS_PORT} is held by another user (uid ${user.uid})`);
      assert.deepEqual(reachedBy(squatter).filter((l) => l.startsWith('data ')), [], 'no byte reached it');
    } finally {
      await stopProcess(squatter);
      await server.stop();
    }
  });
});
