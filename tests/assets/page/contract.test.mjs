import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import test from 'node:test';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const ASSETS = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../src/assets');
const PAGE = path.join(ASSETS, 'page');
const { CAMERA_PRESETS, CONTRACT, PAGE_COMMANDS, STATE_FIELDS, TOOLBAR_FLAGS } = await import(path.join(PAGE, 'contract.js'));
const { EXPORTS_MODULE, contractData, contractExportsPlugin, contractScript, onWindow } = await import(path.join(ASSETS, 'contract-build.mjs'));
const esbuild = createRequire(path.join(ASSETS, 'build.mjs'))('esbuild');

const namesOf = (rows) => rows.map((r) => r.name);
const SCRIPT = namesOf(CONTRACT.filter((r) => r.kind === 'script'));
const FILLED = namesOf(CONTRACT.filter(onWindow));
// the values their owner modules keep and put on window
const OWNED = new Map(CONTRACT.filter((r) => r.kind === 'value').map((r) => [r.name, r.owner]));
// every value of the contract with the one module that uses its name
const OWNERS = new Map(CONTRACT.filter((r) => r.kind === 'script' || r.kind === 'value').map((r) => [r.name, r.owner]));
const pageModules = () => fs.readdirSync(PAGE, { recursive: true }).filter((f) => f.endsWith('.js')).map((f) => path.normalize(f));
const readModules = () => Object.fromEntries(pageModules().map((f) => [f, fs.readFileSync(path.join(PAGE, f), 'utf8')]));

test('the contract\'s table: one row a name, each with its kind, its owner and what it is', () => {
  const seen = new Set();
  const wrong = [];
  const modules = new Set(pageModules());
  for (const row of CONTRACT) {
    const why = [];
    if (!/^[A-Za-z_$][\w$]*$/.test(row.name)) why.push('not a name');
    if (seen.has(row.name)) why.push('twice');
    seen.add(row.name);
    if (!['script', 'value', 'function', 'object'].includes(row.kind)) why.push(`kind ${row.kind}`);
    if (!modules.has(path.normalize(String(row.owner)))) why.push(`owner ${row.owner} is no page module`);
    if (typeof row.what !== 'string' || !row.what.trim()) why.push('says not what it is');
    if (row.kind === 'script' && (!['const', 'let'].includes(row.declare) || !row.value)) why.push('no declaration');
    if (row.kind !== 'script' && (row.declare || row.value)) why.push('a declaration off the script');
    if (row.from && !onWindow(row)) why.push('`from` off window');
    if (why.length) wrong.push(`${row.name}: ${why.join(', ')}`);
  }
  assert.deepEqual(wrong, []);
});

// The page's modules bundled from `entry` (a module text in page/) and run
// with `win` for window; the entry's exports as an object.
async function runBundled(entry, win = {}) {
  const result = await esbuild.build({
    stdin: { contents: entry, resolveDir: PAGE, sourcefile: 'entry.js' },
    bundle: true,
    format: 'iife',
    globalName: 'entryExports',
    platform: 'browser',
    write: false,
    logLevel: 'silent',
    plugins: [contractExportsPlugin],
  });
  return new Function('window', `${result.outputFiles[0].text}\nreturn entryExports;`)(win);
}

// What api.js puts on window, run once.
let _apiWindow = null;
async function apiWindow() {
  if (_apiWindow) return _apiWindow;
  const win = {};
  await runBundled("import './api.js';", win);
  _apiWindow = win;
  return win;
}

test('every function and object of the table is on window after api.js ran, as its kind', async () => {
  const win = await apiWindow();
  assert.deepEqual(Object.keys(win).sort(), [...FILLED, ...OWNED.keys()].sort());
  const wrong = CONTRACT.filter(onWindow).filter((r) => (r.kind === 'function') !== (typeof win[r.name] === 'function')
    || win[r.name] === undefined || win[r.name] === null).map((r) => `${r.name} (${r.kind}, from ${r.owner}): ${typeof win[r.name]}`);
  assert.deepEqual(wrong, []);
});

test('the mailbox\'s page commands: one row a type, and one handler of the page for each', async () => {
  const wrong = [];
  const seen = new Set();
  for (const row of PAGE_COMMANDS) {
    const why = [];
    if (!/^[a-z][a-z_]*$/.test(row.type)) why.push('not a snake_case word');
    if (seen.has(row.type)) why.push('twice');
    seen.add(row.type);
    if (!Array.isArray(row.fields) || !row.fields.every((f) => /^[a-z][a-z_]*$/.test(f) && f !== 'type')) why.push('fields');
    if (typeof row.what !== 'string' || !row.what.trim()) why.push('says not what it is');
    if (why.length) wrong.push(`${row.type}: ${why.join(', ')}`);
  }
  assert.deepEqual(wrong, []);
  const { pageCommandHandlers } = await runBundled("export { pageCommandHandlers } from './page-commands.js';");
  assert.deepEqual(Object.keys(pageCommandHandlers).sort(), PAGE_COMMANDS.map((c) => c.type).sort());
  assert.ok(Object.values(pageCommandHandlers).every((h) => typeof h === 'function'));
});

test('the names the program\'s unit test reads: every row\'s name and kind, every command\'s type and fields', () => {
  const data = JSON.parse(contractData());
  assert.deepEqual(data.names, CONTRACT.map((r) => ({ name: r.name, kind: r.kind })));
  assert.deepEqual(data.page_commands, PAGE_COMMANDS.map((c) => ({ type: c.type, fields: c.fields })));
  assert.deepEqual(data.state_fields, STATE_FIELDS.map((f) => f.name));
  assert.deepEqual(data.toolbar_flags, TOOLBAR_FLAGS.map((f) => ({ name: f.name, on: f.on })));
  assert.deepEqual(data.camera_presets, CAMERA_PRESETS.map((p) => p.name));
});

// Names that are no word, twice, or whose row lacks what it needs.
function tableFaults(rows, needs) {
  const seen = new Set();
  const wrong = [];
  for (const row of rows) {
    const why = [];
    if (!/^[a-z][a-z_]*$/.test(row.name)) why.push('not a snake_case word');
    if (seen.has(row.name)) why.push('twice');
    seen.add(row.name);
    for (const [key, ok] of Object.entries(needs)) if (!ok(row[key])) why.push(key);
    if (why.length) wrong.push(`${row.name}: ${why.join(', ')}`);
  }
  return wrong;
}

test('the tables shared with the program: /state fields, toolbar flags with a setter each, camera presets', async () => {
  const what = (t) => typeof t === 'string' && t.trim() !== '';
  assert.deepEqual(tableFaults(STATE_FIELDS, { what }), []);
  assert.deepEqual(tableFaults(TOOLBAR_FLAGS, { on: (v) => typeof v === 'boolean', what }), []);
  assert.deepEqual(tableFaults(CAMERA_PRESETS, { alpha: Number.isFinite, beta: Number.isFinite }), []);
  // the server writes its fields in byte order, as a dump of the object would
  const names = STATE_FIELDS.map((f) => f.name);
  assert.deepEqual(names, [...names].sort());
  const { toolbarFlagSetters } = await runBundled("export { toolbarFlagSetters } from './viewer/host.js';");
  assert.deepEqual(Object.keys(toolbarFlagSetters), TOOLBAR_FLAGS.map((f) => f.name));
  assert.ok(Object.values(toolbarFlagSetters).every((f) => typeof f === 'function'));
});

// The fields a module reads of the /state reply it fetched (as `state.<field>`).
function stateReads(modules) {
  const reads = [];
  for (const [file, text] of Object.entries(modules)) {
    const code = withoutComments(text);
    if (!/\b(?:bridgeFetch|fetchJson)\(\s*'state'\s*\)/.test(code)) continue;
    const bare = code.replace(STRING_OR_COMMENT, "''");
    for (const m of bare.matchAll(/(?<![\w$.])state\.([A-Za-z_$][\w$]*)/g)) reads.push({ file, field: m[1] });
  }
  return reads;
}

test('the page reads of /state only the fields the server writes', () => {
  const fields = new Set(STATE_FIELDS.map((f) => f.name));
  const reads = stateReads(readModules());
  assert.ok(reads.length > 0, 'no module reads /state');
  assert.deepEqual(reads.filter((r) => !fields.has(r.field)).map((r) => `${r.file}: state.${r.field}`), []);
  const cases = [
    ["const r = await bridgeFetch('state'); f(state.version, state.project_title);", ['project_title']],
    ["const state = await fetchJson('state'); g(state.toolbar_flags); // state.nope", []],
    ["const state = await fetchJson('circuit'); g(state.nope);", []],
    ["import { a } from './state.js'; const s = await fetchJson('state'); g('state.nope', s);", []],
  ];
  for (const [text, want] of cases) {
    assert.deepEqual(stateReads({ 'x.js': text }).map((r) => r.field).filter((f) => !fields.has(f)), want, text);
  }
});

test('the page\'s script keeps the script-level names in its own scope, off window', async () => {
  const script = contractScript();
  // the static export finds the model's address by this text, quotes included
  assert.equal(script.split("'glb?t='").length, 2);
  const page = vm.createContext({});
  vm.runInContext(script, page);
  Object.assign(page, await apiWindow());
  // asked inside the context: a let or const is in no property of `page`
  const look = vm.runInContext('(name) => { try { return typeof eval(name); } catch (_) { return "absent"; } }', page);
  const own = (name) => Object.prototype.hasOwnProperty.call(page, name);
  const wrong = CONTRACT.filter((r) => {
    const type = look(r.name);
    if (type === 'absent' || (r.kind === 'function' && type !== 'function')) return true;
    return r.kind === 'script' ? own(r.name) : !own(r.name);
  }).map((r) => `${r.name} (${r.kind}): ${look(r.name)}${own(r.name) ? ', on window' : ''}`);
  assert.deepEqual(wrong, []);
  assert.equal(vm.runInContext('componentMap instanceof Map && Array.isArray(_traceNets) && _traceMeshes instanceof Map', page), true);
  assert.equal(Object.prototype.toString.call(page._cableFixtures), '[object Map]');
  assert.equal(page._bakedTexRes, null);
});

test('the shared state is declared once: in the page\'s script or in its owner module', () => {
  const script = new Set(SCRIPT);
  const shadowed = [];
  const published = [];
  for (const [file, text] of Object.entries(readModules())) {
    for (const m of text.matchAll(/^(?:export )?(?:const|let|var|function|async function) (\w+)/gm)) {
      if (script.has(m[1]) || (OWNED.has(m[1]) && path.normalize(OWNED.get(m[1])) !== file)) shadowed.push(`${file}: ${m[1]}`);
    }
    for (const m of text.matchAll(/\bpublishValue\('(\w+)'/g)) published.push(`${m[1]} (${file})`);
  }
  assert.deepEqual(shadowed, []);
  // each owned value is published by its owner, and nothing else is published
  assert.deepEqual(published.sort(), [...OWNED].map(([name, owner]) => `${name} (${path.normalize(owner)})`).sort());
});

// The page's folders from the bottom up; a module imports only from its own
// layer or the ones below, and the imports close no circle, of modules or of
// folders.
const LAYERS = [['core'], ['viewer'], ['shell'], ['components', 'nets', 'tools', 'board'], ['panels', 'walkthrough'], ['.']];
const layerOf = (file) => LAYERS.findIndex((folders) => folders.includes(path.dirname(file).split(path.sep)[0]));

// A string literal: ahead of a comment or an import( in one alternation, so
// that quotes in comments and comment marks or import( in strings mislead neither.
const STRING = /'(?:[^'\\\n]|\\.)*'|"(?:[^"\\\n]|\\.)*"|`(?:[^`\\]|\\.)*`/.source;
const STRING_OR_COMMENT = new RegExp(`(${STRING})|\\/\\*[\\s\\S]*?\\*\\/|\\/\\/.*$`, 'gm');
const DYNAMIC_IMPORT = new RegExp(`${STRING}|(?<![\\w$.])import\\s*\\(\\s*(?:'([^'\\n]*)'|"([^"\\n]*)"|([^)]*))\\s*\\)`, 'g');
const withoutComments = (text) => text.replace(STRING_OR_COMMENT, (m, literal) => literal || '');

// Modules are { file: text }. Static imports and re-exports, and import() of a
// literal path; the build's contract module stands for the owners it imports.
function importGraph(modules) {
  const contractOwners = [...new Set(CONTRACT.filter(onWindow).map((r) => path.normalize(r.owner)))];
  const graph = new Map();
  for (const [file, text] of Object.entries(modules)) {
    const code = withoutComments(text);
    const specifiers = [
      ...code.matchAll(/^\s*(?:import|export)\s(?:[^'";]*\sfrom\s)?\s*['"]([^'"]+)['"]/gm),
      ...[...code.matchAll(DYNAMIC_IMPORT)].filter((m) => m[0].startsWith('import')),
    ].map((m) => m.slice(1).find((s) => s !== undefined));
    const deps = specifiers.flatMap((s) => {
      if (s === EXPORTS_MODULE) return contractOwners;
      return s.startsWith('.') ? [path.normalize(path.join(path.dirname(file), s))] : [s.trim()];
    });
    graph.set(path.normalize(file), deps);
  }
  return graph;
}

// The circles of a graph ({ node: [node] }), each as "a -> b -> a", by a
// depth-first walk: a node met again while still on the path closes one.
function circlesIn(graph) {
  const circles = [];
  const state = new Map();
  const visit = (node, trail) => {
    if (state.get(node) === 'done') return;
    if (state.get(node) === 'open') {
      circles.push([...trail.slice(trail.indexOf(node)), node].join(' -> '));
      return;
    }
    state.set(node, 'open');
    for (const next of graph.get(node) || []) if (graph.has(next)) visit(next, [...trail, node]);
    state.set(node, 'done');
  };
  for (const node of graph.keys()) visit(node, []);
  return circles;
}

// The imports between folders: which other folders each folder's modules import.
function folderGraph(graph) {
  const folders = new Map();
  for (const [file, deps] of graph) {
    const from = path.dirname(file);
    if (!folders.has(from)) folders.set(from, new Set());
    for (const dep of deps) if (graph.has(dep) && path.dirname(dep) !== from) folders.get(from).add(path.dirname(dep));
  }
  return new Map([...folders].map(([folder, deps]) => [folder, [...deps].sort()]));
}

// Upward imports, imports of no module, and circles of modules and of folders.
function importFaults(graph) {
  const faults = [...graph.keys()].filter((f) => layerOf(f) < 0).map((f) => `${f}: in no layer`);
  for (const [file, deps] of graph) {
    for (const dep of deps) {
      if (!graph.has(dep)) faults.push(`${file} -> ${dep} (no such module)`);
      else if (layerOf(dep) > layerOf(file)) faults.push(`${file} -> ${dep}`);
    }
  }
  faults.push(...circlesIn(graph));
  faults.push(...circlesIn(folderGraph(graph)).map((circle) => `folders ${circle}`));
  return faults;
}

test('the page\'s imports point down its layers and close no circle, of modules or of folders', () => {
  assert.deepEqual(importFaults(importGraph(readModules())), []);
});

test('the import check sees static, re-exported and dynamic imports', () => {
  // no import between the base's folders: an upward one would close a circle of folders too
  const base = { 'core/scene.js': '', 'viewer/host.js': '' };
  const cases = [
    [{ 'core/bridge.js': "import { h } from '../viewer/host.js';" }, ['core/bridge.js -> viewer/host.js']],
    [{ 'core/bridge.js': "export { h } from '../viewer/host.js';" }, ['core/bridge.js -> viewer/host.js']],
    [{ 'core/bridge.js': "const m = await import('../viewer/host.js');" }, ['core/bridge.js -> viewer/host.js']],
    [{ 'core/bridge.js': 'f(() => import("../viewer/host.js"));' }, ['core/bridge.js -> viewer/host.js']],
    [{ 'core/bridge.js': 'const m = await import(hostPath);' }, ['core/bridge.js -> hostPath (no such module)']],
    [{ 'core/bridge.js': "// import('../viewer/host.js')\nconst t = 'import(x)';" }, []],
    [{ 'core/scene.js': "import('./bridge.js');", 'core/bridge.js': "import './scene.js';" },
      ['core/scene.js -> core/bridge.js -> core/scene.js']],
    [{ 'walkthrough/player.js': "import('../viewer/host.js').then(f);" }, []],
    // folders of one layer may import each other one way, never both ways
    [{ 'nets/mode.js': '', 'board/overlays.js': "import '../nets/mode.js';" }, []],
    [{ 'nets/mode.js': "import '../board/lines.js';", 'board/lines.js': '', 'board/overlays.js': "import '../nets/mode.js';" },
      ['folders nets -> board -> nets']],
    [{ 'tools/measure/tool.js': "import '../canvas-tools.js';", 'tools/canvas-tools.js': "import './inspect.js';", 'tools/inspect.js': "import './measure/hud.js';", 'tools/measure/hud.js': '' },
      ['folders tools/measure -> tools -> tools/measure']],
    [{ 'core/scene.js': "import('./bridge.js');", 'core/bridge.js': '', 'viewer/host.js': "import '../core/scene.js';", 'viewer/flight.js': '' }, []],
  ];
  for (const [modules, want] of cases) {
    assert.deepEqual(importFaults(importGraph({ ...base, ...modules })), want, Object.values(modules).join(' | '));
  }
});

// Where modules use a contract value's global name: on window (window.x,
// window['x'], globalThis.x, ...), or the bare name in a module that neither
// declares (a local too) nor imports it. Modules are { file: text }; comments
// and string literals are no use.
function globalUses(modules, names) {
  const uses = new Map(); // name -> [{ file, writes }]
  for (const [file, text] of Object.entries(modules)) {
    const imported = new Set();
    for (const m of text.matchAll(/^import\s*\{([^}]*)\}/gm)) {
      for (const part of m[1].split(',')) if (part.trim()) imported.add(part.trim().split(/\s+as\s+/).pop());
    }
    const code = withoutComments(text)
      .replace(/(?<![\w$.])(window|globalThis)\s*\[\s*(['"])([\w$]+)\2\s*\]/g, 'window.$3')
      .replace(/(?<![\w$.])globalThis\./g, 'window.')
      .replace(STRING_OR_COMMENT, "''")
      .replace(/^import\s[^;]*;/gm, '');
    for (const name of names) {
      const own = imported.has(name) || new RegExp(`\\b(?:const|let|var|function) ${name}\\b`).test(code);
      const ref = own ? `window\\.${name}` : `(?<![\\w$.])(?:window\\.)?${name}|window\\.${name}`;
      if (!new RegExp(`(?:${ref})(?![\\w$])`).test(code)) continue;
      const writes = new RegExp(`(?:${ref})(?:\\s*(?:[-+*/]?=(?!=)|\\+\\+|--)|\\.(?:set|clear|delete|push|splice)\\()`).test(code);
      if (!uses.has(name)) uses.set(name, []);
      uses.get(name).push({ file, writes });
    }
  }
  return uses;
}

// A value that a module reads while only higher layers write it flows upward
// past the import check. owners maps a value to the module that keeps it (its
// setter writes in that layer).
function upwardReads(uses, owners) {
  const found = [];
  for (const [name, list] of uses) {
    const writers = list.filter((u) => u.writes).map((u) => u.file);
    if (owners[name]) writers.push(owners[name]);
    if (!writers.length) continue;
    const lowest = Math.min(...writers.map(layerOf));
    for (const { file } of list) {
      if (layerOf(file) < lowest) found.push(`${file} reads ${name}, which only ${[...new Set(writers)].join(', ')} writes`);
    }
  }
  return found.sort();
}

test('no module reads a contract value that only a higher layer writes, and only owners use the names', () => {
  const uses = globalUses(readModules(), [...OWNERS.keys()]);
  const owners = Object.fromEntries([...OWNERS].map(([name, owner]) => [name, path.normalize(owner)]));
  assert.deepEqual(upwardReads(uses, owners), []);
  // the others read and write through the owner's functions
  const strays = [...uses].flatMap(([name, list]) => list.filter((u) => u.file !== owners[name]).map((u) => `${u.file}: ${name}`));
  assert.deepEqual(strays, []);
});

test('the upward-read check sees every way to window and bare reads, and lets owners\' getters pass', () => {
  const model = { 'components/model.js': 'window._boardDiag = 3;\ncomponentMap.set(a, b);\nwindow._wtActive = true;' };
  const flightReads = ['viewer/flight.js reads _boardDiag, which only components/model.js writes'];
  const cases = [
    [{ 'viewer/flight.js': 'const d = window._boardDiag;' }, {}, flightReads],
    [{ 'viewer/flight.js': 'const d = globalThis._boardDiag;' }, {}, flightReads],
    [{ 'viewer/flight.js': "const d = window['_boardDiag'];" }, {}, flightReads],
    [{ 'viewer/flight.js': 'const d = window["_boardDiag"];' }, {}, flightReads],
    [{ 'viewer/flight.js': "const d = globalThis[ '_boardDiag' ];" }, {}, flightReads],
    [{ 'viewer/flight.js': "import { _boardDiag } from '../core/board-frame.js';\nconst d = globalThis._boardDiag;" }, {}, flightReads],
    [{ 'core/bridge.js': 'for (const e of componentMap) f(e);' }, {}, ['core/bridge.js reads componentMap, which only components/model.js writes']],
    [{ 'nets/nets.js': 'if (window._wtActive) f();' }, {}, []],
    [{ 'viewer/flight.js': "// window._boardDiag\nconst t = 'window._boardDiag';\nconst u = \"window['_boardDiag']\";" }, {}, []],
    [{ 'viewer/flight.js': "const d = window['_boardDiagonal'];\nconst e = myglobalThis._boardDiag;" }, {}, []],
    [{ 'viewer/flight.js': "import { componentMap } from '../core/component-map.js';\nf(componentMap.get(n));" }, {}, []],
    [{ 'viewer/flight.js': "import { boardDiag } from '../core/board-frame.js';\nconst d = boardDiag();", 'core/board-frame.js': 'let _boardDiag;' }, {}, []],
    [{ 'core/scene.js': 'return viewer.getScene();', 'viewer/host.js': 'viewer = v;' }, {}, ['core/scene.js reads viewer, which only viewer/host.js writes']],
    [{ 'core/scene.js': "return window['viewer'];", 'viewer/host.js': "globalThis['viewer'] = v;" }, {}, ['core/scene.js reads viewer, which only viewer/host.js writes']],
    [{ 'core/scene.js': 'return window.viewer;' }, { viewer: 'viewer/host.js' }, ['core/scene.js reads viewer, which only viewer/host.js writes']],
  ];
  for (const [modules, owners, want] of cases) {
    const uses = globalUses({ ...model, ...modules }, ['_boardDiag', 'componentMap', '_wtActive', 'viewer']);
    assert.deepEqual(upwardReads(uses, owners), want, Object.values(modules).join(' | '));
  }
});
