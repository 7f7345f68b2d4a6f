// ---- JSON from the server ----------------------------------------------------------
// Requests go through the fetch of the moment: a static export replaces it.

// The parsed JSON reply of a GET, or null on an error status or any failure.
export async function fetchJson(url) {
  try {
    const r = await fetch(url);
    if (!r.ok) return null;
    return await r.json();
  } catch (_) {
    return null;
  }
}

// ---- circuit.json of the current build ------------------------------------------------
// Read once per build and shared: every reader of a model load gets the same
// elements (none of them changes them), and a build the page has noticed
// drops them, so the next reader takes the new file.
let _circuit = null; // promise of the element list, while it holds one
const _onCircuitChanged = [];

// circuit.json as an element list, or null on any failure; a failure is
// asked for again by the next reader.
export function fetchCircuitJson() {
  if (_circuit) return _circuit;
  const read = fetchJson('circuit.json').then((doc) => (Array.isArray(doc) ? doc : null));
  _circuit = read;
  read.then((doc) => {
    if (!doc && _circuit === read) _circuit = null;
  });
  return read;
}

// A new build: the next reader fetches the file again.
export function forgetCircuitJson() {
  _circuit = null;
}

// fn() after a build that changed circuit.json but not the model; a model
// load reads everything again by itself.
export function onCircuitChanged(fn) {
  _onCircuitChanged.push(fn);
}

// Drops the elements and tells every reader, in the order they asked; one
// that fails does not keep the others from hearing it.
export async function circuitChanged() {
  forgetCircuitJson();
  for (const fn of _onCircuitChanged) {
    try {
      await fn();
    } catch (err) {
      console.warn('[3d] circuit.json re-read failed:', err);
    }
  }
}

// A request body of JSON.
export function jsonPost(body) {
  return { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) };
}
