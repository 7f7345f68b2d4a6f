// ---- Components list ---------------------------------------------------------------------
// The floating Components panel: one group per kind, folded at load, with an
// eye per group and a row per component. Every name is inserted as text.

import { onComponentsChanged } from './changes.js';
import { highlightComponents } from './highlight.js';
import { componentIsVisible, setComponentVisibility } from './visibility.js';
import { fetchCircuitJson } from '../core/circuit.js';
import { getComponentMap } from '../core/component-map.js';
import { element } from '../core/dom.js';
import { has } from '../core/format.js';
import { toast } from '../core/notes.js';
import { flyCameraTo } from '../viewer/flight.js';

// Group labels of the kinds, shared with the Parts tab.
export const KIND_LABELS = {
  chip: 'Chips',
  crystal: 'Crystals',
  connector: 'Connectors',
  diode: 'Diodes',
  led: 'LEDs',
  transistor: 'Transistors',
  inductor: 'Inductors',
  resistor: 'Resistors',
  capacitor: 'Capacitors',
  testpoint: 'Test points',
  contact: 'Machine contacts',
  machine_pin: 'Machine pins',
  board: 'Board',
  misc: 'Misc',
};
// Power parts have no group, so they are not listed.
const COMPONENT_KIND_ORDER = ['chip', 'crystal', 'connector', 'diode', 'led', 'transistor', 'inductor', 'resistor',
  'capacitor', 'testpoint', 'contact', 'machine_pin', 'board', 'misc'];
const groupCollapsed = new Set(COMPONENT_KIND_ORDER);

const LCSC_NAMES = {
  C1519043: { mpn: 'iCE40HX1K-VQ100', description: 'Lattice iCE40 FPGA (LQFP-100)' },
  C27882: { mpn: 'FT2232HL', description: 'FTDI USB-to-dual-UART/MPSSE bridge (LQFP-64)' },
  C2456211: { mpn: 'W25Q16JVSIQ', description: 'Winbond 16 Mb SPI config flash (SOIC-8)' },
  C150746: { mpn: 'AMS1117-3.3', description: '3.3 V LDO regulator (SOT-223)' },
};
const REFDES_HINTS = {
  MP1: 'Corner mounting post (magnetic cradle align)',
  MP2: 'Corner mounting post (magnetic cradle align)',
  MP3: 'Corner mounting post (magnetic cradle align)',
  MP4: 'Corner mounting post (magnetic cradle align)',
  J1_GND: 'USB-C shield / chassis ground',
  J1_CC1: 'USB-C CC1 configuration channel',
  Y1: 'Clock crystal',
  MC_5V: 'Broken-out 5 V rail',
  MC_3V3: 'Broken-out 3.3 V rail',
  MC_1V2: 'Broken-out 1.2 V core rail',
  MC_GND: 'Broken-out ground',
  MC_USB_VBUS: 'Broken-out USB VBUS',
  MC_USB_GND: 'Broken-out USB ground',
  MC_USB_DP: 'Broken-out USB D+',
  MC_USB_DM: 'Broken-out USB D−',
  TP_USB_DP: 'Testpoint — USB D+',
  TP_USB_DM: 'Testpoint — USB D−',
  TP_USB_DP_FT: 'Testpoint — USB D+ (after FT2232 bridge)',
  TP_USB_DM_FT: 'Testpoint — USB D− (after FT2232 bridge)',
  TP_SCK: 'Testpoint — SPI clock',
  TP_SS: 'Testpoint — SPI chip-select',
  TP_SO: 'Testpoint — SPI serial out',
  TP_SI: 'Testpoint — SPI serial in',
  TP_CRESET: 'Testpoint — FPGA config reset',
  TP_CDONE: 'Testpoint — FPGA config done',
  TP_TXD: 'Testpoint — UART TX',
  TP_RXD: 'Testpoint — UART RX',
  TP_5V: 'Testpoint — 5 V rail',
  TP_3V3: 'Testpoint — 3.3 V rail',
  TP_1V2: 'Testpoint — 1.2 V core rail',
  TP_GND: 'Testpoint — ground',
};
export const _lcscCodes = new Map(); // refdes -> LCSC code, read once at load

// The list redraws whenever the components or their visibility change.
export function wireComponentList() {
  onComponentsChanged(renderComponentList);
}

export async function loadLcscCodes() {
  const doc = await fetchCircuitJson();
  if (!doc) return;
  for (const e of doc) {
    if (!e || e.type !== 'source_component' || typeof e.name !== 'string' || !e.name) continue;
    const spn = e.supplier_part_numbers;
    const codes = spn && Array.isArray(spn.jlcpcb) ? spn.jlcpcb : null;
    if (codes && codes.length && typeof codes[0] === 'string') _lcscCodes.set(e.name, codes[0]);
  }
  renderComponentList();
}

export function friendlyComponentName(refdes) {
  const code = _lcscCodes.get(refdes);
  if (code && has(LCSC_NAMES, code)) return { primary: refdes + ' — ' + LCSC_NAMES[code].mpn, secondary: LCSC_NAMES[code].description };
  if (has(REFDES_HINTS, refdes)) return { primary: refdes, secondary: REFDES_HINTS[refdes] };
  if (code) return { primary: refdes, secondary: 'LCSC ' + code };
  return { primary: refdes, secondary: null };
}

// Digit runs compare as numbers: R2 before R10.
export function naturalCompare(a, b) {
  const pa = String(a).split(/(\d+)/);
  const pb = String(b).split(/(\d+)/);
  for (let i = 0; i < Math.min(pa.length, pb.length); i++) {
    if (pa[i] === pb[i]) continue;
    if (i % 2 === 1) {
      const d = Number(pa[i]) - Number(pb[i]);
      if (d) return d;
    }
    return pa[i] < pb[i] ? -1 : 1;
  }
  return pa.length - pb.length;
}

export function componentRowKey(name) {
  return String(name).replace(/[^A-Za-z0-9_-]/g, '');
}

let _rowClickTimer = null;

function _zoomToComponent(name) {
  flyCameraTo({ kind: 'component', name, zoomTight: true });
  toast('zoomed to ' + name);
}

function _groupHeader(kind, label, names) {
  const visible = names.filter(componentIsVisible).length;
  const total = names.length;
  const header = element('div', 'co-group');
  if (groupCollapsed.has(kind)) header.classList.add('collapsed');
  if (visible === 0) header.classList.add('all-hidden');
  else if (visible < total) header.classList.add('mixed');
  header.dataset.kind = kind;

  const caret = element('span', 'co-caret', '▾');
  caret.setAttribute('data-tooltip', 'Collapse / expand\nCollapse or expand the list of individual items in this group. '
    + 'Your show/hide choices are preserved across collapses.');
  const name = element('span', 'co-group-name', label);
  const count = element('span', 'co-group-count', visible + '/' + total);
  count.setAttribute('data-tooltip', visible + ' of ' + total + ' ' + label + ' currently visible in the 3D scene.');
  const eye = element('span', 'co-group-eye', visible === total ? '●' : visible === 0 ? '○' : '◐');
  let eyeTip;
  if (visible === total) {
    eyeTip = 'Click to HIDE every ' + label + ' in the scene at once. Useful for "hide every testpoint so I can see '
      + 'the board clearly" or similar bulk operations.';
  } else if (visible === 0) {
    eyeTip = 'Click to SHOW every ' + label + " in the scene at once. Restores any items you've individually hidden within this group.";
  } else {
    eyeTip = 'Partially hidden — ' + visible + '/' + total + ' visible. Click once to show ALL items in this group.';
  }
  eye.setAttribute('data-tooltip', eyeTip);
  header.append(caret, name, count, eye);

  eye.addEventListener('click', (e) => {
    e.stopPropagation();
    const show = visible !== total;
    for (const n of names) setComponentVisibility(n, show, false);
  });
  const fold = (e) => {
    e.stopPropagation();
    if (groupCollapsed.has(kind)) groupCollapsed.delete(kind);
    else groupCollapsed.add(kind);
    renderComponentList();
  };
  caret.addEventListener('click', fold);
  name.addEventListener('click', fold);
  header.addEventListener('mouseenter', () => highlightComponents(names));
  header.addEventListener('mouseleave', () => highlightComponents([]));
  return header;
}

function _componentRow(name) {
  const visible = componentIsVisible(name);
  const row = element('div', 'co-row');
  if (!visible) row.classList.add('hidden-component');
  row.setAttribute('data-comp-row', componentRowKey(name));
  row.setAttribute('data-tooltip', visible
    ? name + ' is VISIBLE. Click to hide it. Useful for hiding a chip like U1 to see the traces routed beneath it.'
    : name + ' is HIDDEN. Click to show it again.');
  const friendly = friendlyComponentName(name);
  const label = element('span', 'co-name', friendly.primary);
  if (friendly.secondary) label.appendChild(element('span', 'co-name-secondary', friendly.secondary));
  row.append(element('span', 'co-dot'), label);

  row.addEventListener('click', () => {
    if (_rowClickTimer !== null) return;
    _rowClickTimer = setTimeout(() => {
      _rowClickTimer = null;
      setComponentVisibility(name, !componentIsVisible(name), false);
    }, 250);
  });
  row.addEventListener('dblclick', () => {
    clearTimeout(_rowClickTimer);
    _rowClickTimer = null;
    _zoomToComponent(name);
  });
  row.addEventListener('mouseenter', () => highlightComponents([name]));
  row.addEventListener('mouseleave', () => highlightComponents([]));
  return row;
}

export function renderComponentList() {
  const list = document.getElementById('co-list');
  if (!list) return;
  list.textContent = '';
  const byKind = new Map();
  for (const [name, entry] of getComponentMap()) {
    const kind = (entry && entry.kind) || 'misc';
    if (!byKind.has(kind)) byKind.set(kind, []);
    byKind.get(kind).push(name);
  }
  for (const kind of COMPONENT_KIND_ORDER) {
    const label = KIND_LABELS[kind];
    const names = byKind.get(kind);
    if (!names) continue;
    names.sort(naturalCompare);
    list.appendChild(_groupHeader(kind, label, names));
    if (groupCollapsed.has(kind)) continue;
    for (const name of names) list.appendChild(_componentRow(name));
  }
}
