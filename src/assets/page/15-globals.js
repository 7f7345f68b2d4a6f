// ---- Page-wide state ------------------------------------------------------------
// Script-level names that command-line snippets reach by bare name, so they
// must stay in the classic script's global scope (not window properties).
const componentMap = new Map(); // name -> { name, kind, meshes, ... }, refilled per model load
let _traceNets = []; // nets of the Nets x-ray mode
let _traceMeshes = new Map(); // net id -> meshes of that net

// The viewer object; `var` so it is also window.viewer for the snippets.
var viewer = null;

// The viewer draws only when something changed. Its hooks hear camera moves,
// meshes, materials, visibility, layers and animations; a change they cannot
// hear (a colour or vector edited in place) asks for the frame here.
function _requestFrame() {
  if (viewer && typeof viewer.requestFrame === 'function') viewer.requestFrame();
}

// Calls a page function that a later section may define; absent ones are skipped.
function _callHook(name, ...args) {
  const fn = window[name];
  return typeof fn === 'function' ? fn(...args) : undefined;
}

// The PCB and schematic tabs reload after every model load.
window._pcbLoaded = false;
window._schematicLoaded = false;
