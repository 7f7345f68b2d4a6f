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
  assert.deepEqual(Object.keys(win).sort(), [...filled].sort());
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

test('the shared state is declared once, in the contract', () => {
  const state = new Set(declared(stateText));
  const modules = fs.readdirSync(PAGE, { recursive: true }).filter((f) => f.endsWith('.js') && f !== 'contract.js');
  const shadowed = [];
  for (const file of modules) {
    const text = fs.readFileSync(path.join(PAGE, file), 'utf8');
    for (const m of text.matchAll(/^(?:export )?(?:const|let|var|function|async function) (\w+)/gm)) {
      if (state.has(m[1])) shadowed.push(`${file}: ${m[1]}`);
    }
  }
  assert.deepEqual(shadowed, []);
  // each line of the contract says what its name is
  const bare = contract.split('\n').filter((l) => /^(?:const|let|var) \w+/.test(l) && !l.includes('//'));
  assert.deepEqual(bare, []);
});

// The page's folders from the bottom up; a module imports only from its own
// layer or the ones below, and the imports never close a circle.
const LAYERS = [['core'], ['viewer'], ['shell'], ['components', 'nets', 'tools', 'board'], ['panels', 'walkthrough'], ['.']];

function importGraph() {
  const graph = new Map();
  for (const file of fs.readdirSync(PAGE, { recursive: true }).filter((f) => f.endsWith('.js') && f !== 'contract.js')) {
    const text = fs.readFileSync(path.join(PAGE, file), 'utf8');
    const deps = [...text.matchAll(/^import\s(?:[^'";]*\sfrom\s)?\s*['"]([^'"]+)['"]/gm)]
      .map((m) => path.normalize(path.join(path.dirname(file), m[1])));
    graph.set(path.normalize(file), deps);
  }
  return graph;
}

test('the page\'s imports point down its layers and close no circle', () => {
  const graph = importGraph();
  const layerOf = (file) => LAYERS.findIndex((folders) => folders.includes(path.dirname(file).split(path.sep)[0]));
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
