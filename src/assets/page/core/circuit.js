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

// circuit.json as an element list, or null on any failure.
export async function fetchCircuitJson() {
  const doc = await fetchJson('circuit.json');
  return Array.isArray(doc) ? doc : null;
}

// A request body of JSON.
export function jsonPost(body) {
  return { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) };
}
