// Stand-in for the local text-to-speech service on 127.0.0.1:8795, as the
// preview server's speech relay uses it:
//   POST /synth {"rate","text","voice"}  ->  {"clip":{"id":...}}
//   GET  /history/<id>.mp3               ->  the clip's bytes
// Every request is recorded in `requests`; `next` changes how the next synth
// answers: { status } for an error status, { body } for a raw answer body,
// { delayMs } to answer late; `clipStatus` makes clip downloads fail;
// `clipMs` makes clips real, playable MP3 silence of about that length;
// `clipSize` makes them that many bytes, streamed, with their length
// announced or, with `clipChunked`, not.
import http from 'node:http';

export const TTS_PORT = 8795;

export function clipBytes(id) {
  return Buffer.concat([Buffer.from('ID3\x03\x00\x00\x00\x00\x00\x00', 'latin1'), Buffer.from(`clip:${id}`)]);
}

// MPEG-1 Layer III, 32 kbit/s, 44.1 kHz, mono: 104-byte frames of 1152
// samples whose zero side information decodes as silence.
export function silentMp3(ms) {
  const frame = Buffer.alloc(104);
  frame.set([0xff, 0xfb, 0x10, 0xc0]);
  const count = Math.max(1, Math.round((ms / 1000) * 44100 / 1152));
  return Buffer.concat(Array.from({ length: count }, () => frame));
}

// `size` bytes of a clip, written as the client takes them; stops when it
// hangs up.
function streamClip(res, size, chunked) {
  res.writeHead(200, chunked ? { 'Content-Type': 'audio/mpeg' } : { 'Content-Type': 'audio/mpeg', 'Content-Length': size });
  const piece = Buffer.alloc(1 << 20, 0x55);
  let left = size;
  res.on('close', () => { left = 0; });
  res.on('error', () => {});
  const pump = () => {
    while (left > 0) {
      const n = Math.min(left, piece.length);
      left -= n;
      if (!res.write(piece.subarray(0, n))) return res.once('drain', pump);
    }
    return res.end();
  };
  pump();
}

// Resolves to the running service, or null when the port is taken.
export function startTtsService({ port = TTS_PORT } = {}) {
  const service = { requests: [], next: null, clipStatus: 0, clipMs: 0, clipSize: 0, clipChunked: false, counter: 0 };
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks).toString('utf8');
      service.requests.push({ method: req.method, url: req.url, body, contentType: req.headers['content-type'] });
      if (req.method === 'POST' && req.url === '/synth') {
        const next = service.next || {};
        service.next = null;
        const answer = () => {
          if (next.status) {
            res.writeHead(next.status, { 'Content-Type': 'text/plain' });
            res.end('synth broke');
          } else {
            res.writeHead(200, { 'Content-Type': 'application/json' });
            res.end(next.body ?? JSON.stringify({ clip: { id: `clip-${++service.counter}` } }));
          }
        };
        if (next.delayMs) setTimeout(answer, next.delayMs);
        else answer();
        return;
      }
      const m = /^\/history\/([^/]+)\.mp3$/.exec(req.url);
      if (req.method === 'GET' && m) {
        if (service.clipStatus) {
          res.writeHead(service.clipStatus);
          res.end();
        } else if (service.clipSize) {
          streamClip(res, service.clipSize, service.clipChunked);
        } else {
          res.writeHead(200, { 'Content-Type': 'audio/mpeg' });
          res.end(service.clipMs ? silentMp3(service.clipMs) : clipBytes(decodeURIComponent(m[1])));
        }
        return;
      }
      res.writeHead(404);
      res.end();
    });
  });
  return new Promise((resolve) => {
    server.once('error', () => resolve(null));
    server.listen(port, '127.0.0.1', () => {
      service.close = () => new Promise((r) => { server.closeAllConnections?.(); server.close(() => r()); });
      resolve(service);
    });
  });
}
