// Stand-in for the local text-to-speech service on 127.0.0.1:8795, as the
// preview server's speech relay uses it:
//   POST /synth {"rate","text","voice"}  ->  {"clip":{"id":...}}
//   GET  /history/<id>.mp3               ->  the clip's bytes
// Every request is recorded in `requests`; `next` changes how the next synth
// answers: { status } for an error status, { body } for a raw answer body,
// { delayMs } to answer late; `clipStatus` makes clip downloads fail.
import http from 'node:http';

export const TTS_PORT = 8795;

export function clipBytes(id) {
  return Buffer.concat([Buffer.from('ID3\x03\x00\x00\x00\x00\x00\x00', 'latin1'), Buffer.from(`clip:${id}`)]);
}

// Resolves to the running service, or null when the port is taken.
export function startTtsService({ port = TTS_PORT } = {}) {
  const service = { requests: [], next: null, clipStatus: 0, counter: 0 };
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
        } else {
          res.writeHead(200, { 'Content-Type': 'audio/mpeg' });
          res.end(clipBytes(decodeURIComponent(m[1])));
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
