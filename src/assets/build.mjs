// Builds every browser file that brixel embeds, into one output folder:
//
//   node src/assets/build.mjs <out-dir> [--asm <file.S>] [--contract <file.json>]
//
// <out-dir> receives the served files under their served names (index.html,
// velk.css, favicon.svg, preview.html, js/...), gzip/ (gzip copies of the
// page, its style sheet and scripts, under the same names) and texts/ (files
// embedded for the program's own use, copied from src/assets/texts/). The
// folder is emptied first, so it holds exactly what this run wrote. With
// --asm, an assembler file is written that pulls each output into the
// program with .incbin and lists them in the table that
// src/common/embedded_assets.cpp reads. With --contract, the page's contract
// names are written as JSON for the unit tests (contractData), not embedded.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';
import { contractData, contractExportsPlugin, contractScript } from './contract-build.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

function fail(message) {
  console.error(`assets: ${message}`);
  process.exit(1);
}

function parseArgs(argv) {
  let outDir = null;
  let asmPath = null;
  let contractPath = null;
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--asm') {
      asmPath = argv[++i];
      if (!asmPath) fail('--asm needs a file name');
    } else if (argv[i] === '--contract') {
      contractPath = argv[++i];
      if (!contractPath) fail('--contract needs a file name');
    } else if (outDir === null) {
      outDir = argv[i];
    } else {
      fail(`unexpected argument ${argv[i]}`);
    }
  }
  if (!outDir) fail('usage: node build.mjs <out-dir> [--asm <file.S>] [--contract <file.json>]');
  return { outDir: path.resolve(outDir), asmPath: asmPath && path.resolve(asmPath), contractPath: contractPath && path.resolve(contractPath) };
}

const { outDir, asmPath, contractPath } = parseArgs(process.argv.slice(2));

if (!fs.existsSync(path.join(here, 'node_modules', 'esbuild'))) {
  fail(`${path.join(here, 'node_modules')} is missing or incomplete: run scripts/setup first`);
}
const esbuild = await import('esbuild');

const nodeModules = path.join(here, 'node_modules');
const written = [];

function write(name, data) {
  const file = path.join(outDir, name);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, data);
  written.push(name);
}

function readText(file) {
  return fs.readFileSync(file, 'utf8');
}

// Files of one folder with the given extension, in file-name (byte) order.
function filesByName(dir, ext) {
  if (!fs.existsSync(dir)) return [];
  return fs.readdirSync(dir)
    .filter((n) => n.endsWith(ext) && fs.statSync(path.join(dir, n)).isFile())
    .sort((a, b) => (Buffer.compare(Buffer.from(a), Buffer.from(b))))
    .map((n) => path.join(dir, n));
}

// Replaces a marker that must occur exactly once.
function fillMarker(text, marker, value, where) {
  const first = text.indexOf(marker);
  if (first < 0 || text.indexOf(marker, first + 1) >= 0) {
    fail(`${where} must contain ${marker} exactly once`);
  }
  return text.slice(0, first) + value + text.slice(first + marker.length);
}

fs.rmSync(outDir, { recursive: true, force: true });
fs.mkdirSync(outDir, { recursive: true });

// Babylon.js materials import their WebGPU (WGSL) shaders lazily beside the
// WebGL ones; the viewer's engine is WebGL, so those imports resolve to an
// empty module. A static import of a name from one would fail the build.
const noWebGpuShaders = {
  name: 'no-webgpu-shaders',
  setup(build) {
    build.onResolve({ filter: /\/ShadersWGSL\// }, (args) => ({ path: args.path, namespace: 'no-wgsl' }));
    build.onLoad({ filter: /.*/, namespace: 'no-wgsl' }, () => ({ contents: '', loader: 'js' }));
  },
};

// The viewer library: one minified IIFE that defines the global Velk3DViewer.
async function buildViewer() {
  const result = await esbuild.build({
    entryPoints: [path.join(here, 'viewer', 'index.js')],
    bundle: true,
    minify: true,
    format: 'iife',
    globalName: 'Velk3DViewer',
    target: 'es2020',
    platform: 'browser',
    plugins: [noWebGpuShaders],
    write: false,
    logLevel: 'warning',
  });
  write('js/velk-3d-viewer.min.js', result.outputFiles[0].contents);
}

// One of the page's entry modules bundled into one function, so nothing of
// it lands in the global scope.
async function bundledPageScript(entry, plugins = []) {
  const result = await esbuild.build({
    entryPoints: [entry],
    bundle: true,
    format: 'iife',
    charset: 'utf8',
    platform: 'browser',
    plugins,
    write: false,
    logLevel: 'warning',
  });
  return result.outputFiles[0].text;
}

// The page: the shell with its style sheets and its one classic script pasted
// in. The script declares the contract's script-level names (page/contract.js),
// then runs the page's modules (page/main.js and what it imports).
async function pageScript(pageDir) {
  return contractScript() + '\n' + await bundledPageScript(path.join(pageDir, 'main.js'), [contractExportsPlugin]);
}

// The script ahead of the page's, which takes the access token out of the
// page's address before the page's script is compiled (page/address-token.js).
function tokenScript(pageDir) {
  return bundledPageScript(path.join(pageDir, 'address-token.js'));
}

async function buildPage() {
  const pageDir = path.join(here, 'page');
  const shellFile = path.join(pageDir, 'shell.html');
  if (!fs.existsSync(shellFile)) fail(`${shellFile} is missing`);
  const styles = filesByName(pageDir, '.css').map(readText).join('\n');
  const token = await tokenScript(pageDir);
  const scripts = await pageScript(pageDir);
  if (/<\/script/i.test(token + scripts)) fail('a page script contains "</script", which would end the inline script early');
  if (/<\/style/i.test(styles)) fail('a page style sheet contains "</style", which would end the inline style early');
  let html = readText(shellFile);
  html = fillMarker(html, '/*@PAGE_STYLE@*/', styles, 'page/shell.html');
  html = fillMarker(html, '/*@TOKEN_SCRIPT@*/', token, 'page/shell.html');
  html = fillMarker(html, '/*@PAGE_SCRIPT@*/', scripts, 'page/shell.html');
  write('index.html', html);
}

// The stroke alphabet as a plain script defining window.TscircuitAlphabet.
const ALPHABET_NAMES = [
  'glyphAdvanceRatio', 'glyphLineAlphabet', 'glyphWidthRatio', 'kerningRatio',
  'letterSpacingRatio', 'lineAlphabet', 'lineHeightRatio', 'spaceWidthRatio',
  'strokeWidthRatio', 'svgAlphabet', 'textMetrics',
];

async function buildAlphabet() {
  const entry = [
    `import * as A from '@tscircuit/alphabet';`,
    `window.TscircuitAlphabet = { ${ALPHABET_NAMES.map((n) => `${n}: A.${n}`).join(', ')} };`,
  ].join('\n');
  const result = await esbuild.build({
    stdin: { contents: entry, resolveDir: here, sourcefile: 'tscircuit-alphabet.js' },
    bundle: true,
    format: 'iife',
    target: 'es2017',
    platform: 'browser',
    write: false,
    logLevel: 'warning',
  });
  const banner = '// tscircuit stroke alphabet (@tscircuit/alphabet), as a plain script.\n';
  write('js/tscircuit-alphabet.js', banner + result.outputFiles[0].text);
}

// velk.css: the theme with the brand fonts embedded as woff2 data URIs. Only the
// latin and latin-ext subsets are taken; other scripts fall back to system fonts.
const FONTS = [
  { pkg: 'familjen-grotesk', weights: [700, 600, 500] },
  { pkg: 'jetbrains-mono', weights: [400, 500, 600] },
];
const FONT_SUBSETS = ['latin-ext', 'latin'];

function fontFaces() {
  const rules = [];
  for (const { pkg, weights } of FONTS) {
    const dir = path.join(nodeModules, '@fontsource', pkg);
    for (const weight of weights) {
      const css = readText(path.join(dir, `${weight}.css`));
      for (const subset of FONT_SUBSETS) {
        const tag = `/* ${pkg}-${subset}-${weight}-normal */`;
        const start = css.indexOf(tag);
        if (start < 0) fail(`@fontsource/${pkg} has no ${subset} face at weight ${weight}`);
        const block = css.slice(start + tag.length, css.indexOf('}', start) + 1);
        const family = /font-family:\s*([^;]+);/.exec(block);
        const range = /unicode-range:\s*([^;]+);/.exec(block);
        const woff2 = fs.readFileSync(path.join(dir, 'files', `${pkg}-${subset}-${weight}-normal.woff2`));
        if (!family || !range) fail(`unexpected @font-face layout in @fontsource/${pkg}/${weight}.css`);
        rules.push([
          '@font-face {',
          `  font-family: ${family[1].trim()};`,
          '  font-style: normal;',
          `  font-weight: ${weight};`,
          '  font-display: swap;',
          `  src: url(data:font/woff2;base64,${woff2.toString('base64')}) format('woff2');`,
          `  unicode-range: ${range[1].trim()};`,
          '}',
        ].join('\n'));
      }
    }
  }
  return rules.join('\n');
}

function buildStyleSheet() {
  const css = fillMarker(readText(path.join(here, 'velk.css')), '/*@FONTS@*/', fontFaces(), 'velk.css');
  write('velk.css', css);
}

// The environment texture: Babylon's .env container as the viewer package ships
// it. The manifest gains "polynomials": true in its irradiance record (image
// positions count from the end of the manifest, so they stay valid).
const ENV_SIGNATURE = Buffer.from([0x86, 0x16, 0x87, 0x96, 0xf6, 0xd6, 0x96, 0x36]);

function buildEnvironment() {
  const source = path.join(nodeModules, '@babylonjs', 'viewer', 'assets', 'photoStudio.env');
  const data = fs.readFileSync(source);
  if (!data.subarray(0, 8).equals(ENV_SIGNATURE)) fail(`${source} is not a Babylon.js .env file`);
  const end = data.indexOf(0, 8);
  if (end < 0) fail(`${source} has no manifest terminator`);
  const manifest = JSON.parse(data.subarray(8, end).toString('latin1'));
  const mipmaps = manifest.specular && manifest.specular.mipmaps;
  if (manifest.version !== 1 || !manifest.irradiance || !Array.isArray(mipmaps)) {
    fail(`${source}: unexpected manifest`);
  }
  const payload = data.subarray(end + 1);
  for (const m of mipmaps) {
    if (m.position + m.length > payload.length) fail(`${source}: mipmap beyond the end of the file`);
  }
  manifest.irradiance = { polynomials: true, ...manifest.irradiance };
  const head = Buffer.from(JSON.stringify(manifest), 'latin1');
  write('js/environmentSpecular.env', Buffer.concat([ENV_SIGNATURE, head, Buffer.from([0]), payload]));
}

function copySmallFiles() {
  write('favicon.svg', fs.readFileSync(path.join(here, 'favicon.svg')));
  write('preview.html', fs.readFileSync(path.join(here, 'preview.html')));
}

// Texts the program embeds for its own use (scripts it writes out, documents
// it installs), copied as they are, sub-folders included.
function copyTexts(dir = path.join(here, 'texts'), prefix = 'texts/') {
  if (!fs.existsSync(dir)) return;
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const name = prefix + entry.name;
    if (entry.isDirectory()) copyTexts(path.join(dir, entry.name), `${name}/`);
    else if (entry.isFile()) write(name, fs.readFileSync(path.join(dir, entry.name)));
  }
}

// Compressed once here, so the server only picks the copy a client takes.
const PRECOMPRESSED = ['index.html', 'velk.css', 'js/velk-3d-viewer.min.js', 'js/tscircuit-alphabet.js'];

function writeGzipCopies() {
  for (const name of PRECOMPRESSED) {
    if (!written.includes(name)) fail(`${name} was not built, so it cannot be compressed`);
    write(`gzip/${name}`, zlib.gzipSync(fs.readFileSync(path.join(outDir, name)), { level: 9 }));
  }
}

function asmString(text) {
  return '"' + text.replace(/[\\"]/g, (c) => `\\${c}`) + '"';
}

// One .incbin per file, each followed by a zero byte (not counted) so texts can
// be handed to C APIs; the table rows are {name, data, size}.
function writeAssembly() {
  const names = [...written].sort();
  const lines = ['# Generated by src/assets/build.mjs.', '\t.section .rodata.brixel_assets,"a"'];
  names.forEach((name, i) => {
    lines.push('\t.balign 16', `.Lasset_${i}:`, `\t.incbin ${asmString(path.join(outDir, name))}`,
      `.Lasset_${i}_end:`, '\t.byte 0');
  });
  names.forEach((name, i) => lines.push(`.Lname_${i}:`, `\t.asciz ${asmString(name)}`));
  lines.push('\t.section .data.rel.ro.brixel_assets,"aw"', '\t.balign 8',
    '\t.globl brixel_embedded_table', 'brixel_embedded_table:');
  names.forEach((_, i) => lines.push(`\t.quad .Lname_${i}, .Lasset_${i}, .Lasset_${i}_end - .Lasset_${i}`));
  lines.push('\t.globl brixel_embedded_count', 'brixel_embedded_count:', `\t.quad ${names.length}`,
    '\t.section .note.GNU-stack,"",@progbits', '');
  fs.mkdirSync(path.dirname(asmPath), { recursive: true });
  fs.writeFileSync(asmPath, lines.join('\n'));
}

await buildViewer();
await buildPage();
await buildAlphabet();
buildStyleSheet();
buildEnvironment();
copySmallFiles();
copyTexts();
writeGzipCopies();
if (asmPath) writeAssembly();
if (contractPath) {
  fs.mkdirSync(path.dirname(contractPath), { recursive: true });
  fs.writeFileSync(contractPath, contractData());
}
