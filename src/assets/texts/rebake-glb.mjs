#!/usr/bin/env bun
// rebake-glb.mjs: re-bakes a tscircuit board as GLB with a sharper board texture.
// tsci build always bakes the board surface at 1024 px; this runs tscircuit's own
// converter again at the resolution brixel picked for the board's size.
//
// Usage: bun rebake-glb.mjs <circuit.json> <output.glb> <resolution>
// brixel keeps this file in its cache folder and runs it in the project's folder
// with the project's node_modules on NODE_PATH, where bun finds circuit-json-to-gltf.
//
// The model addresses in circuit.json are the project's, which may be anybody's:
// the converter's fetch reaches only public addresses over http(s) (each
// redirect and every address a name resolves to checked, and the connection
// made to the checked address), data: addresses, and regular files inside the
// working folder. Anything else fails like an unreachable model.
import { closeSync, constants, fstatSync, openSync, readFileSync, readSync, realpathSync, writeFileSync } from "node:fs";
import dns from "node:dns";
import http from "node:http";
import https from "node:https";
import net from "node:net";
import { fileURLToPath } from "node:url";
import zlib from "node:zlib";

const [circuitPath, outputPath, resolutionArg] = process.argv.slice(2);
if (!circuitPath || !outputPath || !resolutionArg) {
  console.error("usage: rebake-glb.mjs <circuit.json> <output.glb> <resolution>");
  process.exit(2);
}

const resolution = parseInt(resolutionArg, 10);
if (!Number.isFinite(resolution) || resolution < 64 || resolution > 16384) {
  console.error(`bad resolution: ${resolutionArg} (must be 64..16384)`);
  process.exit(2);
}

// Loopback, private, link-local, shared, multicast and reserved ranges, also
// as IPv6 spells them (mapped, NAT64, 6to4).
const blocked = new net.BlockList();
const V4_RANGES = [
  ["0.0.0.0", 8], ["10.0.0.0", 8], ["100.64.0.0", 10], ["127.0.0.0", 8], ["169.254.0.0", 16],
  ["172.16.0.0", 12], ["192.0.0.0", 24], ["192.168.0.0", 16], ["198.18.0.0", 15], ["224.0.0.0", 3],
];
for (const [start, bits] of V4_RANGES) {
  blocked.addSubnet(start, bits, "ipv4");
  const [a, b, c, d] = start.split(".").map(Number);
  const hex = (hi, lo) => ((hi << 8) | lo).toString(16);
  blocked.addSubnet(`::ffff:${start}`, 96 + bits, "ipv6");
  blocked.addSubnet(`64:ff9b::${start}`, 96 + bits, "ipv6");
  blocked.addSubnet(`2002:${hex(a, b)}:${hex(c, d)}::`, 16 + bits, "ipv6");
}
for (const [start, bits] of [["::", 96], ["64:ff9b:1::", 48], ["100::", 64], ["fc00::", 7], ["fe80::", 10], ["fec0::", 10], ["ff00::", 8]]) {
  blocked.addSubnet(start, bits, "ipv6");
}

function isBlocked(address) {
  const family = net.isIP(address);
  return family === 0 || blocked.check(address, family === 4 ? "ipv4" : "ipv6");
}

function refusal(url, why) {
  return new Error(`brixel: not fetching ${url}: ${why}`);
}

// Every address of the name must be public; the connection then goes to one
// of those, so a second answer of the name server cannot send it elsewhere.
function checkedLookup(hostname, options, callback) {
  if (typeof options === "function") [options, callback] = [{}, options];
  dns.lookup(hostname, { all: true, family: options?.family || 0 }, (err, addresses) => {
    if (err) return callback(err);
    const bad = addresses.find((a) => isBlocked(a.address));
    if (bad || addresses.length === 0) {
      return callback(refusal(hostname, `it resolves to ${bad ? bad.address : "no address"}, not a public one`));
    }
    if (options?.all) return callback(null, addresses);
    return callback(null, addresses[0].address, addresses[0].family);
  });
}

function decode(body, encoding) {
  switch ((encoding || "identity").trim().toLowerCase()) {
    case "gzip":
    case "x-gzip":
      return zlib.gunzipSync(body);
    case "deflate":
      return zlib.inflateSync(body);
    case "br":
      return zlib.brotliDecompressSync(body);
    default:
      return body;
  }
}

function getOnce(url, headers, signal) {
  const host = url.hostname.replace(/^\[|\]$/g, "");
  if (net.isIP(host) && isBlocked(host)) return Promise.reject(refusal(url.href, `${host} is not a public address`));
  const client = url.protocol === "https:" ? https : http;
  return new Promise((resolve, reject) => {
    const req = client.request(url, { method: "GET", headers, lookup: checkedLookup, agent: false }, (res) => {
      const chunks = [];
      res.on("data", (chunk) => chunks.push(chunk));
      res.on("error", reject);
      res.on("end", () => {
        try {
          resolve({ res, body: decode(Buffer.concat(chunks), res.headers["content-encoding"]) });
        } catch (err) {
          reject(err);
        }
      });
    });
    req.on("error", reject);
    if (signal) {
      if (signal.aborted) req.destroy(signal.reason);
      else signal.addEventListener("abort", () => req.destroy(signal.reason), { once: true });
    }
    req.end();
  });
}

const REDIRECTS = new Set([301, 302, 303, 307, 308]);
const NO_BODY = new Set([204, 205, 304]);

async function fetchRemote(url, init) {
  const headers = {};
  new Headers(init?.headers ?? {}).forEach((value, name) => {
    headers[name] = value;
  });
  for (let hops = 0; ; hops++) {
    const { res, body } = await getOnce(url, headers, init?.signal);
    const location = res.headers.location;
    if (REDIRECTS.has(res.statusCode) && location) {
      if (hops >= 20) throw refusal(url.href, "too many redirects");
      const next = new URL(location, url);
      if (next.protocol !== "http:" && next.protocol !== "https:") throw refusal(next.href, "a redirect off http(s)");
      url = next;
      continue;
    }
    const replyHeaders = new Headers();
    for (let i = 0; i + 1 < res.rawHeaders.length; i += 2) {
      const name = res.rawHeaders[i].toLowerCase();
      if (name !== "content-encoding" && name !== "content-length") replyHeaders.append(name, res.rawHeaders[i + 1]);
    }
    return new Response(NO_BODY.has(res.statusCode) ? null : body, {
      status: res.statusCode,
      statusText: res.statusMessage,
      headers: replyHeaders,
    });
  }
}

const projectRoot = realpathSync(process.cwd());
const FILE_LIMIT = 256 * 1024 * 1024;

// Read here, from the file its real path names, never a FIFO or a device.
function projectFile(url) {
  const path = realpathSync(fileURLToPath(url));
  if (path !== projectRoot && !path.startsWith(projectRoot + "/")) throw refusal(url.href, "outside the project");
  const fd = openSync(path, constants.O_RDONLY | constants.O_NONBLOCK | constants.O_NOFOLLOW);
  try {
    const st = fstatSync(fd);
    if (!st.isFile()) throw refusal(url.href, "not a regular file");
    if (st.size > FILE_LIMIT) throw refusal(url.href, "larger than 256 MiB");
    const bytes = Buffer.alloc(st.size);
    let done = 0;
    while (done < bytes.length) {
      const got = readSync(fd, bytes, done, bytes.length - done, done);
      if (got === 0) break;
      done += got;
    }
    return new Response(bytes.subarray(0, done), { status: 200 });
  } finally {
    closeSync(fd);
  }
}

const unguardedFetch = globalThis.fetch;
globalThis.fetch = async function guardedFetch(input, init) {
  const url = new URL(typeof input === "string" || input instanceof URL ? String(input) : input.url);
  if (url.protocol === "data:") return unguardedFetch(url.href, init);
  if (url.protocol === "file:") return projectFile(url);
  if (url.protocol === "http:" || url.protocol === "https:") return fetchRemote(url, init);
  throw refusal(url.href, "only http(s), data: and files inside the project are fetched");
};

const circuit = JSON.parse(readFileSync(circuitPath, "utf8"));
const started = Date.now();
const { convertCircuitJsonToGltf } = await import("circuit-json-to-gltf");
const result = await convertCircuitJsonToGltf(circuit, {
  format: "glb",
  boardTextureResolution: resolution,
});
const bytes = result instanceof ArrayBuffer ? new Uint8Array(result) : result;
writeFileSync(outputPath, bytes);
console.error(
  `rebake-glb: ${resolution}x${resolution} -> ${outputPath} (${bytes.byteLength} bytes, ${Date.now() - started}ms)`,
);
