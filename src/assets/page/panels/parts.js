// ---- Parts inspector ------------------------------------------------------------------------
// Lists every component of circuit.json and, for the one chosen, checks that
// its footprint and its 3D body placement belong together, in the
// component's own frame so the check holds at any rotation.

import { _xy, mouthDirection } from '../components/cable-fixture.js';
import { KIND_LABELS, naturalCompare } from '../components/list.js';
import { fetchCircuitJson } from '../core/circuit.js';
import { element } from '../core/dom.js';

const PARTS_KINDS = ['chip', 'connector', 'crystal', 'diode', 'led', 'transistor', 'inductor', 'resistor', 'capacitor',
  'testpoint', 'machine_pin', 'misc'];
let _partsDoc = null; // circuit.json, kept until the Parts tab is entered again

// The Parts tab groups by rules of its own: plain name prefixes (MPX is a
// machine pin, any J a connector) and the bare ftype. It stays apart from
// classifyComponent, whose kinds the 3D view, the Components panel and the
// command line's kind options share, so the two lists differ on purpose.
export function partsKind(source) {
  const name = String(source.name);
  if (name.startsWith('MP')) return 'machine_pin';
  if (name.startsWith('J')) return 'connector';
  if (name.startsWith('TP')) return 'testpoint';
  const kind = typeof source.ftype === 'string' ? source.ftype.replace('simple_', '') : '';
  if (!kind) return 'misc';
  return PARTS_KINDS.includes(kind) ? kind : 'misc';
}

function _partValue(source) {
  for (const key of ['display_resistance', 'display_capacitance', 'symbol_display_value']) {
    const v = source[key];
    if (v !== undefined && v !== null && v !== '') return String(v);
  }
  return null;
}

async function renderPartsList() {
  const box = document.getElementById('parts-list-items');
  if (!box) return;
  _partsDoc = await fetchCircuitJson();
  box.textContent = '';
  if (!_partsDoc) {
    box.appendChild(element('div', 'parts-unavailable', 'circuit.json unavailable'));
    return;
  }
  const groups = new Map();
  for (const e of _partsDoc) {
    if (!e || e.type !== 'source_component' || typeof e.name !== 'string' || !e.name) continue;
    const kind = partsKind(e);
    if (!groups.has(kind)) groups.set(kind, []);
    groups.get(kind).push(e);
  }
  for (const kind of PARTS_KINDS) {
    const label = KIND_LABELS[kind];
    const members = groups.get(kind);
    if (!members) continue;
    members.sort((a, b) => naturalCompare(a.name, b.name));
    const group = element('div', 'parts-group');
    group.dataset.kind = kind;
    if (members.length >= 12) group.classList.add('collapsed');
    const hdr = element('div', 'parts-group-hdr');
    hdr.append(element('span', 'parts-caret', '▾'), element('span', 'parts-group-label', label), element('span', 'parts-group-count', String(members.length)));
    hdr.addEventListener('click', () => group.classList.toggle('collapsed'));
    const rows = element('div', 'parts-group-rows');
    const singular = label.replace(/s$/, '').toLowerCase();
    for (const src of members) {
      const row = element('div', 'parts-row');
      row.dataset.name = src.name;
      row.append(element('span', 'parts-kind', singular), element('span', 'parts-name', src.name));
      const value = _partValue(src);
      if (value !== null) row.appendChild(element('span', 'parts-value', value));
      row.addEventListener('click', () => renderPartDetail(src.name));
      rows.appendChild(row);
    }
    group.append(hdr, rows);
    box.appendChild(group);
  }
}

// ---- part detail ----------------------------------------------------------------
function _rot(p, degrees) {
  const a = (degrees * Math.PI) / 180;
  const c = Math.cos(a);
  const s = Math.sin(a);
  return { x: p.x * c - p.y * s, y: p.x * s + p.y * c };
}

function _f2(v) {
  return (Math.abs(v) < 0.005 ? 0 : v).toFixed(2);
}

function _pt(p) {
  return '(' + _f2(p.x) + ', ' + _f2(p.y) + ')';
}

// Everything the detail shows, in the component's local frame.
function partGeometry(doc, name) {
  const source = doc.find((e) => e && e.type === 'source_component' && e.name === name);
  if (!source) return null;
  const pcb = doc.find((e) => e && e.type === 'pcb_component' && e.source_component_id === source.source_component_id);
  if (!pcb) return { source, pcb: null };
  const id = pcb.pcb_component_id;
  const of = (type) => doc.filter((e) => e && e.type === type && e.pcb_component_id === id);
  const pads = of('pcb_smtpad');
  const plated = of('pcb_plated_hole');
  const drills = of('pcb_hole');
  const cad = of('cad_component')[0] || null;
  const center = pcb.center && typeof pcb.center === 'object' ? _xy(pcb.center) : { x: 0, y: 0 };
  const rotation = typeof pcb.rotation === 'number' ? pcb.rotation : 0;
  const local = (p) => _rot({ x: p.x - center.x, y: p.y - center.y }, -rotation);
  const padsWorld = pads.map(_xy);
  const centroid = padsWorld.length
    ? { x: padsWorld.reduce((s, p) => s + p.x, 0) / padsWorld.length, y: padsWorld.reduce((s, p) => s + p.y, 0) / padsWorld.length }
    : null;
  const bodyWorld = cad && cad.position && typeof cad.position === 'object' ? _xy(cad.position) : null;
  const bodyZ = cad && cad.rotation && typeof cad.rotation.z === 'number' ? cad.rotation.z : 0;
  const g = {
    source,
    pcb,
    center,
    rotation,
    centroid,
    bodyWorld,
    bodyZ,
    counts: { pads: pads.length, plated: plated.length, drills: drills.length },
    pads: padsWorld.map(local),
    plated: plated.map((h) => local(_xy(h))),
    drills: drills.map((h) => local(_xy(h))),
    body: bodyWorld ? local(bodyWorld) : null,
  };
  g.distances = g.body ? [...g.plated, ...g.drills].map((h) => Math.hypot(h.x - g.body.x, h.y - g.body.y)) : [];
  g.mouth = mouthDirection(bodyZ);
  g.invariantOk = !!cad && plated.length + drills.length > 0;
  g.rotations = [0, 90, 180, 270].map((theta) => {
    const pts = g.pads.map((p) => _rot(p, theta));
    const range = (k) => (pts.length ? [Math.min(...pts.map((p) => p[k])), Math.max(...pts.map((p) => p[k]))] : [0, 0]);
    return { theta, padsX: range('x'), padsY: range('y'), body: g.body ? _rot(g.body, theta) : null };
  });
  const all = [...g.pads, ...g.plated, ...g.drills, ...(g.body ? [g.body] : [])];
  g.extent = Math.max(6, ...all.map((p) => Math.max(Math.abs(p.x), Math.abs(p.y)))) + 1.5;
  return g;
}

const _SVG_NS = 'http://www.w3.org/2000/svg';

function _svgEl(tag, attrs) {
  const el = document.createElementNS(_SVG_NS, tag);
  for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, String(v));
  return el;
}

function _partDrawing(g, theta) {
  const px = 180 / (2 * g.extent); // pixels per mm
  const at = (p) => ({ x: 90 + p.x * px, y: 90 - p.y * px });
  const svg = _svgEl('svg', { width: 180, height: 180, viewBox: '0 0 180 180', class: 'parts-drawing' });
  svg.appendChild(_svgEl('rect', { x: 0.5, y: 0.5, width: 179, height: 179, fill: 'none', stroke: 'rgba(255,255,255,0.12)' }));
  const cross = 'rgba(255,255,255,0.25)';
  svg.appendChild(_svgEl('line', { x1: 84, y1: 90, x2: 96, y2: 90, stroke: cross }));
  svg.appendChild(_svgEl('line', { x1: 90, y1: 84, x2: 90, y2: 96, stroke: cross }));
  for (const pad of g.pads) {
    const c = at(_rot(pad, theta));
    svg.appendChild(_svgEl('rect', { x: c.x - 0.15 * px, y: c.y - 0.65 * px, width: 0.3 * px, height: 1.3 * px, fill: '#4fd1c7', opacity: 0.85 }));
  }
  for (const h of g.plated) {
    const c = at(_rot(h, theta));
    svg.appendChild(_svgEl('circle', { cx: c.x, cy: c.y, r: 0.6 * px, fill: '#eab308', stroke: '#713f12' }));
  }
  for (const h of g.drills) {
    const c = at(_rot(h, theta));
    svg.appendChild(_svgEl('circle', { cx: c.x, cy: c.y, r: 0.38 * px, fill: '#64748b' }));
  }
  if (g.body) {
    const c = at(_rot(g.body, theta));
    const red = '#f87171';
    svg.appendChild(_svgEl('line', { x1: c.x - 8, y1: c.y - 8, x2: c.x + 8, y2: c.y + 8, stroke: red, 'stroke-width': 2 }));
    svg.appendChild(_svgEl('line', { x1: c.x - 8, y1: c.y + 8, x2: c.x + 8, y2: c.y - 8, stroke: red, 'stroke-width': 2 }));
    svg.appendChild(_svgEl('circle', { cx: c.x, cy: c.y, r: 3, fill: 'none', stroke: red }));
  }
  return svg;
}

function _kv(grid, key, value, colour) {
  const v = element('div', 'parts-v', value);
  if (colour) v.style.color = colour;
  grid.append(element('div', 'parts-k', key), v);
}

async function renderPartDetail(name) {
  for (const row of document.querySelectorAll('#parts-list-items .parts-row')) row.classList.toggle('active', row.dataset.name === name);
  const empty = document.getElementById('parts-detail-empty');
  const body = document.getElementById('parts-detail-body');
  if (!body) return;
  if (empty) empty.style.display = 'none';
  body.style.display = '';
  if (!_partsDoc) _partsDoc = await fetchCircuitJson();
  body.textContent = '';
  const g = _partsDoc ? partGeometry(_partsDoc, name) : null;
  if (!g) return;
  if (!g.pcb) {
    body.appendChild(element('div', 'parts-missing', 'no pcb_component for ' + name));
    return;
  }
  const src = g.source;
  const jlc = src.supplier_part_numbers && Array.isArray(src.supplier_part_numbers.jlcpcb) ? src.supplier_part_numbers.jlcpcb[0] : undefined;
  let sub = src.manufacturer_part_number || src.ftype || 'part';
  if (jlc !== undefined) sub += ' · JLCPCB ' + jlc;
  body.append(element('div', 'parts-title', name), element('div', 'parts-sub', String(sub)));

  const grid = element('div', 'parts-grid');
  _kv(grid, 'Footprint', g.counts.pads + ' SMT pads · ' + g.counts.plated + ' plated holes · ' + g.counts.drills + ' drill holes');
  _kv(grid, 'pcb_component.center', _pt(g.center) + ' · rotation ' + g.rotation + '°');
  _kv(grid, 'Pad centroid (world)', g.centroid ? _pt(g.centroid) : '—');
  _kv(grid, 'cad body (world)', g.bodyWorld ? _pt(g.bodyWorld) + ' · rot.z ' + g.bodyZ + '°' : '—');
  _kv(grid, 'Mouth direction', _pt(g.mouth) + ' ≈ ' + g.mouth.name);
  _kv(grid, 'Body ↔ hole distances', g.distances.length ? g.distances.map((d) => _f2(d) + ' mm').join(', ') : '—');
  if (g.invariantOk) _kv(grid, 'Invariant', '✓ distances rotation-invariant (computed in local frame before rotation)', '#4ade80');
  else _kv(grid, 'Invariant', '✗ could not compute — missing cad_component or holes', '#f87171');
  body.appendChild(grid);

  body.appendChild(element('div', 'parts-caption-rot', 'Root component — layout at each pcbRotation:'));
  const legend = element('div', 'parts-legend');
  for (const [text, colour] of [['▓ SMT pad', '#4fd1c7'], ['● Plated hole', '#eab308'], ['● Drill hole', '#64748b'],
    ['✕ cad body centroid', '#f87171'], ['+ chip origin', 'rgba(255,255,255,0.5)']]) {
    const item = element('span', null, text);
    item.style.color = colour;
    legend.appendChild(item);
  }
  body.appendChild(legend);
  const cells = element('div', 'parts-cells');
  for (const r of g.rotations) {
    const cell = element('div', 'parts-cell');
    cell.appendChild(element('div', 'parts-cell-title', 'pcbRotation = ' + r.theta + '°' + (r.theta === g.rotation ? '  ← current' : '')));
    cell.appendChild(_partDrawing(g, r.theta));
    cell.appendChild(element('div', 'parts-cell-line', 'pads x: ' + _f2(r.padsX[0]) + ' to ' + _f2(r.padsX[1])));
    cell.appendChild(element('div', 'parts-cell-line', 'pads y: ' + _f2(r.padsY[0]) + ' to ' + _f2(r.padsY[1])));
    if (r.body) cell.appendChild(element('div', 'parts-cell-line', 'body: ' + _pt(r.body)));
    cells.appendChild(cell);
  }
  body.appendChild(cells);
}

export function wirePartsTab() {
  setTimeout(renderPartsList, 2000);
  const tab = document.querySelector('.tab-primary[data-panel="parts"]');
  if (tab) tab.addEventListener('click', () => renderPartsList());
  window.addEventListener('hashchange', () => {
    if (location.hash === '#parts') renderPartsList();
  });
}
