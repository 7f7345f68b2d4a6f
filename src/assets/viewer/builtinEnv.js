// The fallback environment when the caller gives none: a soft grey studio
// (bright above, darker below) written in Babylon's prefiltered .env format.
// It is assembled here at start-up instead of shipped as a binary blob: each
// cube face of each mip level is a one-colour PNG, stored uncompressed.

const WIDTH = 16;
const MAGIC = [0x86, 0x16, 0x87, 0x96, 0xf6, 0xd6, 0x96, 0x36];

// Linear radiance per cube face (+X, -X, +Y, -Y, +Z, -Z; Babylon's cubes are Y-up).
const FACES = [0.55, 0.55, 0.9, 0.25, 0.55, 0.55];

let crcTable = null;
function crc32(bytes) {
  if (!crcTable) {
    crcTable = new Uint32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      crcTable[n] = c >>> 0;
    }
  }
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function adler32(bytes) {
  let a = 1;
  let b = 0;
  for (const v of bytes) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  return ((b << 16) | a) >>> 0;
}

function u32(n) {
  return [(n >>> 24) & 0xff, (n >>> 16) & 0xff, (n >>> 8) & 0xff, n & 0xff];
}

function chunk(type, data) {
  const typed = [...type].map((ch) => ch.charCodeAt(0));
  const body = [...typed, ...data];
  return [...u32(data.length), ...body, ...u32(crc32(body))];
}

// One RGBA image of a single colour; zlib stream with one stored block.
function solidPng(size, rgba) {
  const raw = [];
  for (let y = 0; y < size; y++) {
    raw.push(0);
    for (let x = 0; x < size; x++) raw.push(...rgba);
  }
  const len = raw.length;
  const zlib = [0x78, 0x01, 0x01, len & 0xff, (len >>> 8) & 0xff, ~len & 0xff, (~len >>> 8) & 0xff, ...raw, ...u32(adler32(raw))];
  const ihdr = [...u32(size), ...u32(size), 8, 6, 0, 0, 0];
  return Uint8Array.from([
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a,
    ...chunk('IHDR', ihdr), ...chunk('IDAT', zlib), ...chunk('IEND', []),
  ]);
}

// RGBD: gamma-encoded colour divided by a range factor kept in alpha.
function rgbd(linear) {
  const gamma = Math.pow(Math.min(1, linear), 1 / 2.2);
  const v = Math.round(gamma * 255);
  return [v, v, v, 255];
}

export function builtinEnvironmentBytes() {
  const levels = Math.round(Math.log2(WIDTH)) + 1;
  const images = [];
  const mipmaps = [];
  let position = 0;
  for (let level = 0; level < levels; level++) {
    const size = Math.max(1, WIDTH >> level);
    for (let face = 0; face < 6; face++) {
      const png = solidPng(size, rgbd(FACES[face]));
      images.push(png);
      mipmaps.push({ length: png.length, position });
      position += png.length;
    }
  }
  // Irradiance as a spherical polynomial: a mostly flat grey with more
  // light from above (+Y) than from below.
  const base = 0.55;
  const tilt = 0.3;
  const irradiance = {
    polynomials: true,
    x: [0, 0, 0], y: [tilt, tilt, tilt], z: [0, 0, 0],
    xx: [base, base, base], yy: [base, base, base], zz: [base, base, base],
    yz: [0, 0, 0], zx: [0, 0, 0], xy: [0, 0, 0],
  };
  const manifest = JSON.stringify({ version: 1, width: WIDTH, irradiance, specular: { mipmaps, lodGenerationScale: 0.8 } });
  const head = [...MAGIC, ...[...manifest].map((ch) => ch.charCodeAt(0)), 0];
  const out = new Uint8Array(head.length + position);
  out.set(head, 0);
  let at = head.length;
  for (const img of images) {
    out.set(img, at);
    at += img.length;
  }
  return out;
}

export function builtinEnvironmentUrl() {
  const blob = new Blob([builtinEnvironmentBytes()], { type: 'application/octet-stream' });
  return URL.createObjectURL(blob);
}
