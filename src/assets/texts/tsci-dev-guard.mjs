// Loaded by brixel before `tsci dev` (bun --preload): tsci dev's file API can
// read and write the project, so no one but the brixel that started it may
// reach it. Every server of the process listens on 127.0.0.1 only, and every
// HTTP server answers only requests whose Host is 127.0.0.1:<its port> or
// localhost:<its port>, which a DNS-rebinding page cannot send, that carry
// the run's secret header, which no page can add to a request it sends
// without a preflight, and whose Origin, if any, is one of brixel's own.
import crypto from 'node:crypto';
import http from 'node:http';
import net from 'node:net';

const LOOPBACK = '127.0.0.1';
const SECRET_HEADER = 'x-brixel-tsci-secret';

// Taken out of the environment at once: the project's code and the programs
// tsci dev runs never see the secret.
const SECRET = process.env.BRIXEL_TSCI_SECRET ?? '';
const PREVIEW_PORT = /^\d+$/.test(process.env.BRIXEL_PREVIEW_PORT ?? '') ? process.env.BRIXEL_PREVIEW_PORT : '';
delete process.env.BRIXEL_TSCI_SECRET;
delete process.env.BRIXEL_PREVIEW_PORT;

// bun's own spawn hands a child the environment the process started with
// unless told otherwise; it gets the one left above instead.
if (globalThis.Bun) {
  for (const name of ['spawn', 'spawnSync']) {
    const spawn = Bun[name];
    if (typeof spawn !== 'function') continue;
    Bun[name] = function (first, second, ...rest) {
      if (Array.isArray(first)) return spawn.call(this, first, { ...second, env: second?.env ?? { ...process.env } }, ...rest);
      if (first !== null && typeof first === 'object') return spawn.call(this, { ...first, env: first.env ?? { ...process.env } }, second, ...rest);
      return spawn.call(this, first, second, ...rest);
    };
  }
}

const PREVIEW = PREVIEW_PORT ? `http://${LOOPBACK}:${PREVIEW_PORT}/` : 'the address `brixel start` printed';
const REFUSAL = `This tsci dev answers brixel only: open the preview at ${PREVIEW}\n`;

// The page origins of brixel's server, as its own sender check knows them.
function brixelOrigins() {
  const origins = new Set();
  if (!PREVIEW_PORT) return origins;
  for (const host of [LOOPBACK, 'localhost', '[::1]']) origins.add(`http://${host}:${PREVIEW_PORT}`);
  const proxy = process.env.VSCODE_PROXY_URI;
  if (proxy) {
    try {
      const origin = new URL(proxy.replaceAll('{{port}}', PREVIEW_PORT)).origin;
      if (origin !== 'null') origins.add(origin.toLowerCase());
    } catch {}
  }
  return origins;
}
const ORIGINS = brixelOrigins();

const digest = (text) => crypto.createHash('sha256').update(String(text)).digest();
const SECRET_DIGEST = digest(SECRET);

function secretMatches(given) {
  return SECRET !== '' && typeof given === 'string' && crypto.timingSafeEqual(digest(given), SECRET_DIGEST);
}

const isPortNumber = (value) =>
  typeof value === 'number' || (typeof value === 'string' && /^\d+$/.test(value));

// listen()'s argument forms, with the host made loopback; socket paths and
// inherited handles are left as they are.
function onLoopback(args) {
  const [first, ...rest] = args;
  if (first === undefined || typeof first === 'function') return [0, LOOPBACK, ...args];
  if (isPortNumber(first)) {
    if (rest.length > 0 && typeof rest[0] !== 'function' && typeof rest[0] !== 'number') rest.shift();
    return [first, LOOPBACK, ...rest];
  }
  if (first !== null && typeof first === 'object' && first.path == null && first.fd == null &&
      first.handle == null && first._handle == null) {
    const { ipv6Only, ...options } = first;
    return [{ ...options, host: LOOPBACK }, ...rest];
  }
  return args;
}

// The ports this process's HTTP servers listen on: its requests to itself.
const ownPorts = new Map();

for (const proto of new Set([net.Server.prototype, http.Server.prototype])) {
  const listen = proto.listen;
  proto.listen = function (...args) {
    if (this instanceof http.Server) {
      this.once('listening', () => {
        const address = this.address();
        if (!address || typeof address !== 'object') return;
        ownPorts.set(address.port, (ownPorts.get(address.port) ?? 0) + 1);
        this.once('close', () => {
          const left = (ownPorts.get(address.port) ?? 1) - 1;
          if (left > 0) ownPorts.set(address.port, left);
          else ownPorts.delete(address.port);
        });
      });
    }
    return listen.apply(this, onLoopback(args));
  };
}

// tsci dev talks to its own file server (its watcher, its uploads). Those
// requests carry the secret and go to 127.0.0.1 itself: "localhost" may
// reach [::1] first, where another user's program could listen.
const LOOPBACK_NAMES = new Set([LOOPBACK, 'localhost', '[::1]']);
const fetchOutside = globalThis.fetch;
if (typeof fetchOutside === 'function') {
  const fetchInside = function fetch(input, init) {
    let url;
    try {
      url = new URL(input instanceof Request ? input.url : String(input));
    } catch {
      return fetchOutside.call(this, input, init);
    }
    if (url.protocol !== 'http:' || !LOOPBACK_NAMES.has(url.hostname) || !ownPorts.has(Number(url.port || 80))) {
      return fetchOutside.call(this, input, init);
    }
    url.hostname = LOOPBACK;
    const request = new Request(url.href, new Request(input, init));
    const headers = new Headers(request.headers);
    headers.set(SECRET_HEADER, SECRET);
    return fetchOutside.call(this, request, { headers });
  };
  for (const key of Object.keys(fetchOutside)) fetchInside[key] = fetchOutside[key];
  globalThis.fetch = fetchInside;
}

function hostAllowed(server, host) {
  const address = server.address();
  if (!address || typeof address !== 'object') return false;
  const wanted = String(host ?? '').toLowerCase();
  return wanted === `${LOOPBACK}:${address.port}` || wanted === `localhost:${address.port}`;
}

function admitted(server, req) {
  const headers = req?.headers ?? {};
  if (!hostAllowed(server, headers.host)) return false;
  if (headers.origin !== undefined && !ORIGINS.has(String(headers.origin).toLowerCase())) return false;
  return secretMatches(headers[SECRET_HEADER]);
}

// tsci dev's handlers never see the secret (its proxy route passes headers on).
function dropSecret(req) {
  delete req.headers[SECRET_HEADER];
  const raw = req.rawHeaders;
  if (!Array.isArray(raw)) return;
  for (let i = raw.length - 2; i >= 0; i -= 2) {
    if (String(raw[i]).toLowerCase() === SECRET_HEADER) raw.splice(i, 2);
  }
}

function refuse(reply) {
  if (typeof reply?.writeHead === 'function') {
    reply.writeHead(403, { 'Content-Type': 'text/plain; charset=utf-8', Connection: 'close' });
    reply.end(REFUSAL);
  } else {
    reply?.end?.('HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain; charset=utf-8\r\n' +
      `Content-Length: ${Buffer.byteLength(REFUSAL)}\r\nConnection: close\r\n\r\n${REFUSAL}`);
  }
}

const GUARDED = new Set(['request', 'checkContinue', 'checkExpectation', 'upgrade', 'connect']);
const emit = http.Server.prototype.emit;
http.Server.prototype.emit = function (event, req, reply, ...rest) {
  if (!GUARDED.has(event)) return emit.call(this, event, req, reply, ...rest);
  if (!admitted(this, req)) {
    refuse(reply);
    return true;
  }
  dropSecret(req);
  return emit.call(this, event, req, reply, ...rest);
};
