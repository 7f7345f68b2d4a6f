// Loaded by brixel before `tsci dev` (bun --preload): tsci dev's file API can
// read and write the project, so no one but this machine's own clients may
// reach it. Every server of the process listens on 127.0.0.1 only, and every
// HTTP server answers only requests whose Host is 127.0.0.1:<its port> or
// localhost:<its port>, which a DNS-rebinding page cannot send.
import http from 'node:http';
import net from 'node:net';

const LOOPBACK = '127.0.0.1';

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

for (const proto of new Set([net.Server.prototype, http.Server.prototype])) {
  const listen = proto.listen;
  proto.listen = function (...args) {
    return listen.apply(this, onLoopback(args));
  };
}

function hostAllowed(server, host) {
  const address = server.address();
  if (!address || typeof address !== 'object') return false;
  const wanted = String(host ?? '').toLowerCase();
  return wanted === `${LOOPBACK}:${address.port}` || wanted === `localhost:${address.port}`;
}

const GUARDED = new Set(['request', 'checkContinue', 'checkExpectation', 'upgrade', 'connect']);
const emit = http.Server.prototype.emit;
http.Server.prototype.emit = function (event, req, reply, ...rest) {
  if (!GUARDED.has(event) || hostAllowed(this, req?.headers?.host)) {
    return emit.call(this, event, req, reply, ...rest);
  }
  if (typeof reply?.writeHead === 'function') {
    reply.writeHead(403, { 'Content-Type': 'text/plain', Connection: 'close' });
    reply.end('Forbidden');
  } else {
    reply?.end?.('HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
  }
  return true;
};
