import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const PAGE = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../src/assets/page');
const contract = fs.readFileSync(path.join(PAGE, 'contract.js'), 'utf8');
const [stateText, filledText] = contract.split('put on window by page/api.js');
const declared = (text) => [...text.matchAll(/^(?:const|let|var) (\w+)/gm)].map((m) => m[1]);
// The values their owner modules keep and publish: "// <name> (<owner module>): what it holds".
const OWNED = new Map([...contract.matchAll(/^\/\/ (\w+) \(([\w./-]+\.js)\): /gm)].map((m) => [m[1], m[2]]));
// Every contract value with the one module that uses its name: the owned ones,
// and the script-level state with "// (<owner module>)" on its line.
const OWNERS = new Map([...OWNED, ...[...stateText.matchAll(/^(?:const|let|var) (\w+).*\/\/ \(([\w./-]+\.js)\) /gm)].map((m) => [m[1], m[2]])]);
const pageModules = () => fs.readdirSync(PAGE, { recursive: true }).filter((f) => f.endsWith('.js') && f !== 'contract.js');

// What api.js puts on window, from one import (a module runs once per process).
let _apiWindow = null;
async function apiWindow() {
  if (_apiWindow) return _apiWindow;
  globalThis.window = {};
  try {
    await import(path.join(PAGE, 'api.js'));
    _apiWindow = globalThis.window;
  } finally {
    delete globalThis.window;
  }
  return _apiWindow;
}

test('every function and object the contract names is on window after api.js ran', async () => {
  const filled = declared(filledText);
  const win = await apiWindow();
  assert.deepEqual(Object.keys(win).sort(), [...filled, ...OWNED.keys()].sort());
  const missing = filled.filter((n) => win[n] === undefined);
  assert.deepEqual(missing, []);
});

// Every name the page promises on window, by the feature that promises it:
// snippets, the static export, the guides and other features read them there.
// The library globals (Velk3DViewer, TscircuitAlphabet) come from their own scripts.
const WINDOW_NAMES = [
  ['bridge', '_fetchFailures', 'value'],
  ['bridge', 'measureBetween', 'function'],
  ['bridge', 'inspectFeature', 'function'],
  ['bridge', 'inspectClear', 'function'],
  ['bridge', 'highlightGroup', 'function'],
  ['bridge', 'highlightGroupWithFit', 'function'],
  ['bridge', 'clearHighlight', 'function'],
  ['bridge', 'toggleGroup', 'function'],
  ['bridge', 'promoteComponent', 'function'],
  ['bridge', 'selectNet', 'function'],
  ['viewer host', 'viewer', 'value'],
  ['viewer host', '_bakedTexRes', 'value'],
  ['viewer host', '_brixelIsUserOrbit', 'function'],
  ['viewer host', '_pcbLoaded', 'value'],
  ['viewer host', '_schematicLoaded', 'value'],
  ['component model', '_mapSx', 'value'],
  ['component model', '_mapSy', 'value'],
  ['component model', '_boardTopZ', 'value'],
  ['component model', '_boardBottomZ', 'value'],
  ['component model', '_boardDiag', 'value'],
  ['selection', '_selectedComponent', 'value'],
  ['selection', 'findComponentAtPoint', 'function'],
  ['feature table', '_inspectIndex', 'value'],
  ['walkthrough', '_wtActive', 'value'],
  ['walkthrough', 'walkthroughSetNarration', 'function'],
  ['nets', 'enableTraceMode', 'function'],
  ['nets', 'disableTraceMode', 'function'],
  ['nets', '_velkNetsOff', 'function'],
  ['parts', '_cableFixtures', 'value'],
  ['board surface', 'setSilkSourceVisible', 'function'],
  ['board surface', 'setSilkLayerVisible', 'function'],
  ['board surface', 'setMaskLayerVisible', 'function'],
  ['board surface', 'setSilkscreenMode', 'function'],
  ['board surface', 'setVectorSilkscreenVisible', 'function'],
  ['board surface', 'setBakedTextureVisible', 'function'],
];

test('every name the page promises on window is there once its script ran', async () => {
  // the contract runs as the classic script it is: its var names land on the global
  const page = vm.createContext({});
  vm.runInContext(contract, page);
  Object.assign(page, await apiWindow());
  // asked inside the context: a var without a value is not copied out to `page`
  const look = vm.runInContext('(name) => (name in globalThis ? typeof globalThis[name] : "absent")', page);
  const wrong = WINDOW_NAMES.filter(([, name, type]) => look(name) === 'absent' || (type === 'function' && look(name) !== 'function'))
    .map(([feature, name, type]) => `${feature}: ${name} (${type})`);
  assert.deepEqual(wrong, []);
  assert.equal(Object.prototype.toString.call(page._cableFixtures), '[object Map]');
  assert.equal(page._bakedTexRes, null);
});

test('the shared state is declared once: in the contract or in its owner module', () => {
  const state = new Set(declared(stateText));
  const shadowed = [];
  const published = [];
  for (const file of pageModules()) {
    const text = fs.readFileSync(path.join(PAGE, file), 'utf8');
    for (const m of text.matchAll(/^(?:export )?(?:const|let|var|function|async function) (\w+)/gm)) {
      if (state.has(m[1]) || (OWNED.has(m[1]) && OWNED.get(m[1]) !== file)) shadowed.push(`${file}: ${m[1]}`);
    }
    for (const m of text.matchAll(/\bpublishValue\('(\w+)'/g)) published.push(`${m[1]} (${file})`);
  }
  assert.deepEqual(shadowed, []);
  // each owned value is published by its owner, and nothing else is published
  assert.deepEqual(published.sort(), [...OWNED].map(([name, owner]) => `${name} (${owner})`).sort());
  // each line of the contract says what its name is
  const bare = contract.split('\n').filter((l) => /^(?:const|let|var) \w+/.test(l) && !l.includes('//'));
  assert.deepEqual(bare, []);
});

// The page's folders from the bottom up; a module imports only from its own
// layer or the ones below, and the imports never close a circle.
const LAYERS = [['core'], ['viewer'], ['shell'], ['components', 'nets', 'tools', 'board'], ['panels', 'walkthrough'], ['.']];

function importGraph() {
  const graph = new Map();
  for (const file of pageModules()) {
    const text = fs.readFileSync(path.join(PAGE, file), 'utf8');
    const deps = [...text.matchAll(/^import\s(?:[^'";]*\sfrom\s)?\s*['"]([^'"]+)['"]/gm)]
      .map((m) => path.normalize(path.join(path.dirname(file), m[1])));
    graph.set(path.normalize(file), deps);
  }
  return graph;
}

const layerOf = (file) => LAYERS.findIndex((folders) => folders.includes(path.dirname(file).split(path.sep)[0]));

test('the page\'s imports point down its layers and close no circle', () => {
  const graph = importGraph();
  const unplaced = [...graph.keys()].filter((f) => layerOf(f) < 0);
  assert.deepEqual(unplaced, []);
  const upward = [];
  for (const [file, deps] of graph) {
    for (const dep of deps) {
      if (!graph.has(dep)) upward.push(`${file} -> ${dep} (no such module)`);
      else if (layerOf(dep) > layerOf(file)) upward.push(`${file} -> ${dep}`);
    }
  }
  assert.deepEqual(upward, []);
  // depth-first walk; a module met again while still on the path closes a circle
  const state = new Map();
  const circles = [];
  const visit = (file, trail) => {
    if (state.get(file) === 'done') return;
    if (state.get(file) === 'open') {
      circles.push([...trail.slice(trail.indexOf(file)), file].join(' -> '));
      return;
    }
    state.set(file, 'open');
    for (const dep of graph.get(file) || []) visit(dep, [...trail, file]);
    state.set(file, 'done');
  };
  for (const file of graph.keys()) visit(file, []);
  assert.deepEqual(circles, []);
});

// Where modules use a contract value's global name: window.<name>, or the bare
// name in a module that neither declares (a local too) nor imports it. Modules are
// { file: text }; comments and string literals are no use.
function globalUses(modules, names) {
  const strip = (text) => text
    .replace(/'(?:[^'\\\n]|\\.)*'|"(?:[^"\\\n]|\\.)*"|`(?:[^`\\]|\\.)*`/g, "''")
    .replace(/\/\*[\s\S]*?\*\//g, '')
    .replace(/\/\/.*$/gm, '');
  const uses = new Map(); // name -> [{ file, writes }]
  for (const [file, text] of Object.entries(modules)) {
    const imported = new Set();
    for (const m of text.matchAll(/^import\s*\{([^}]*)\}/gm)) {
      for (const part of m[1].split(',')) if (part.trim()) imported.add(part.trim().split(/\s+as\s+/).pop());
    }
    const code = strip(text).replace(/^import\s[^;]*;/gm, '');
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
  const modules = Object.fromEntries(pageModules().map((f) => [path.normalize(f), fs.readFileSync(path.join(PAGE, f), 'utf8')]));
  const uses = globalUses(modules, [...declared(stateText), ...OWNED.keys()]);
  assert.deepEqual(upwardReads(uses, Object.fromEntries(OWNERS)), []);
  // the others read and write through the owner's functions
  const strays = [...uses].flatMap(([name, list]) => list.filter((u) => u.file !== OWNERS.get(name)).map((u) => `${u.file}: ${name}`));
  assert.deepEqual(strays, []);
  assert.deepEqual(declared(stateText).filter((name) => !OWNERS.has(name)), []);
});

test('the upward-read check sees window and bare reads, and lets owners\' getters pass', () => {
  const model = { 'components/model.js': 'window._boardDiag = 3;\ncomponentMap.set(a, b);\nwindow._wtActive = true;' };
  const cases = [
    [{ 'viewer/flight.js': 'const d = window._boardDiag;' }, {}, ['viewer/flight.js reads _boardDiag, which only components/model.js writes']],
    [{ 'core/bridge.js': 'for (const e of componentMap) f(e);' }, {}, ['core/bridge.js reads componentMap, which only components/model.js writes']],
    [{ 'nets/nets.js': 'if (window._wtActive) f();' }, {}, []],
    [{ 'viewer/flight.js': "// window._boardDiag\nconst t = 'window._boardDiag';" }, {}, []],
    [{ 'viewer/flight.js': "import { componentMap } from '../core/component-map.js';\nf(componentMap.get(n));" }, {}, []],
    [{ 'viewer/flight.js': "import { boardDiag } from '../core/board-frame.js';\nconst d = boardDiag();", 'core/board-frame.js': 'let _boardDiag;' }, {}, []],
    [{ 'core/scene.js': 'return viewer.getScene();', 'viewer/host.js': 'viewer = v;' }, {}, ['core/scene.js reads viewer, which only viewer/host.js writes']],
    [{ 'core/scene.js': 'return window.viewer;' }, { viewer: 'viewer/host.js' }, ['core/scene.js reads viewer, which only viewer/host.js writes']],
  ];
  for (const [modules, owners, want] of cases) {
    const uses = globalUses({ ...model, ...modules }, ['_boardDiag', 'componentMap', '_wtActive', 'viewer']);
    assert.deepEqual(upwardReads(uses, owners), want, Object.keys(modules).join());
  }
});
