// ---- Inspect: card content -----------------------------------------------------------------
// What Inspect's card says about each subject (a component, pad, hole, via,
// silkscreen text, net or the board): its badge, title, rows and foot, read
// from circuit.json's lookup maps. A row that circuit.json cannot fill is
// muted and says why.

import { _sourceNameOf, inspectIndex } from './feature-table.js';
import { has, num } from '../core/format.js';
import { bakedTextureResolution } from '../viewer/host.js';

const _INSPECT_TYPE_WORDS = {
  simple_chip: 'Chip',
  simple_resistor: 'Resistor',
  simple_capacitor: 'Capacitor',
  simple_inductor: 'Inductor',
  simple_diode: 'Diode',
  simple_led: 'LED',
};
const _INSPECT_FOOT = 'Click card to pin. Esc to unpin.';
const _INSPECT_UPSTREAM_BOARD = "Not in circuit.json today — filed upstream as TSCIRCUIT_FEATURE_REQUESTS.md §4. tscircuit's JLCPCB-stackup default is HASL finish / green mask / 1 oz copper.";

function _len(v, decimals) {
  return typeof v === 'number' && Number.isFinite(v) ? v.toFixed(decimals === undefined ? 2 : decimals) + ' mm' : '—';
}

function _posText(x, y) {
  return '(' + _len(x) + ', ' + _len(y) + ')';
}

function _row(k, v) {
  return { k, v: String(v) };
}

function _mutedRow(k, why) {
  return { k, muted: true, why };
}

function _ix() {
  return inspectIndex() || null;
}

function _pinName(port) {
  if (!port) return undefined;
  if (typeof port.name === 'string' && port.name) return port.name;
  if (port.pin_number !== undefined && port.pin_number !== null) return 'pin' + port.pin_number;
  return undefined;
}

function _footprintOf(pcbComponent, key) {
  const meta = pcbComponent && pcbComponent.metadata && typeof pcbComponent.metadata === 'object' ? pcbComponent.metadata : null;
  const fp = meta && meta.kicad_footprint && typeof meta.kicad_footprint === 'object' ? meta.kicad_footprint : null;
  if (!fp) return undefined;
  const props = fp.properties && typeof fp.properties === 'object' ? fp.properties : {};
  for (const k of [key, key.toLowerCase()]) {
    if (typeof fp[k] === 'string') return fp[k];
    if (typeof props[k] === 'string') return props[k];
  }
  return undefined;
}

function _netFlags(net) {
  const flags = [];
  if (net.is_ground) flags.push('GND');
  if (net.is_power) flags.push('power');
  if (net.is_positive_voltage_source) flags.push('V+');
  return flags;
}

// "Net"/"Connected", or "Connects to"/"Via", or the airwire note. Also says
// whether anything connects the port.
function _connectionRows(ix, sourcePortId) {
  const netId = ix ? ix.netByPort.get(sourcePortId) : undefined;
  if (netId !== undefined) {
    const net = ix.sourceNets.get(netId) || {};
    const name = typeof net.name === 'string' && net.name ? net.name : '?';
    const flags = _netFlags(net);
    return {
      connected: true,
      rows: [_row('Net', name + (flags.length ? '  [' + flags.join(', ') + ']' : '')), _row('Connected', 'per schematic')],
    };
  }
  const traces = ix && sourcePortId !== undefined ? ix.tracesByPort.get(sourcePortId) || [] : [];
  if (traces.length) {
    const peers = [];
    for (const st of traces) {
      for (const pid of Array.isArray(st.connected_source_port_ids) ? st.connected_source_port_ids : []) {
        if (pid !== sourcePortId && !peers.includes(pid)) peers.push(pid);
      }
    }
    const refs = peers.map((pid) => _portRef(ix, pid));
    let text = refs.length ? refs.slice(0, 4).join(', ') : '(trace without peer)';
    if (refs.length > 4) text += ' (+' + (refs.length - 4) + ' more)';
    return {
      connected: true,
      rows: [_row('Connects to', text), _row('Via', traces.length === 1 ? '1 direct trace' : traces.length + ' direct traces')],
    };
  }
  return { connected: false, rows: [_mutedRow('Net', 'No source_trace references this port — literal airwire.')] };
}

function _portRef(ix, sourcePortId) {
  const port = ix.sourcePorts.get(sourcePortId);
  // a port names its component only when that component is on the board
  const placed = port && ix.pcbBySource.has(port.source_component_id);
  return (placed ? _sourceNameOf(ix, port.source_component_id) : '?') + '.' + (_pinName(port) || '?');
}

function _sourcePortOfPcbPort(ix, pcbPortId) {
  const pp = ix && pcbPortId !== undefined ? ix.pcbPorts.get(pcbPortId) : null;
  return pp ? ix.sourcePorts.get(pp.source_port_id) || null : null;
}

// A part's own text field: the pcb_component's, else its source_component's
// (tscircuit writes manufacturer_part_number on the source_component).
function _partField(pc, src, key) {
  for (const rec of [pc, src]) {
    if (rec && typeof rec[key] === 'string' && rec[key].trim()) return rec[key];
  }
  return undefined;
}

function _componentCard(f) {
  const ix = _ix();
  const pc = ix ? ix.pcbComponents.get(f.pcbComponentId) : null;
  const src = ix ? ix.sourceComponents.get(f.sourceComponentId) : null;
  const ftype = src && typeof src.ftype === 'string' ? src.ftype : '';
  const word = has(_INSPECT_TYPE_WORDS, ftype) ? _INSPECT_TYPE_WORDS[ftype] : 'Component';
  const rows = [_row('Refdes', f.name)];
  if (ftype) rows.push(_row('Type', word + ' [' + ftype + ']'));
  const fp = _footprintOf(pc, 'Reference');
  if (fp !== undefined) rows.push(_row('Footprint', fp));
  const desc = _footprintOf(pc, 'Description');
  if (desc !== undefined) rows.push(_row('Description', desc));
  if (src && src.resistance !== undefined && src.resistance !== null) rows.push(_row('Resistance', src.resistance + ' Ω'));
  if (src && src.capacitance !== undefined && src.capacitance !== null) rows.push(_row('Capacitance', src.capacitance + ' F'));
  if (src && src.inductance !== undefined && src.inductance !== null) rows.push(_row('Inductance', src.inductance + ' H'));
  const pins = ix ? (ix.portsByPcbComponent.get(f.pcbComponentId) || []).length : 0;
  rows.push(pins ? _row('Pins', pins) : _mutedRow('Pins', 'no source_port belongs to this component'));
  rows.push(_row('Package', _len(f.w) + ' × ' + _len(f.h)));
  rows.push(_row('Layer', f.layer || 'top'));
  rows.push(_row('Rotation', f.rotation + '°'));
  rows.push(_row('Position', _posText(f.x, f.y)));
  const spn = src && src.supplier_part_numbers && typeof src.supplier_part_numbers === 'object' ? src.supplier_part_numbers : {};
  const jlc = Array.isArray(spn.jlcpcb) && typeof spn.jlcpcb[0] === 'string' ? spn.jlcpcb[0] : undefined;
  rows.push(jlc !== undefined ? _row('JLCPCB #', jlc) : _mutedRow('JLCPCB #', 'source_component has no supplier_part_numbers.jlcpcb entry'));
  const part = (key, label, why) => {
    const v = _partField(pc, src, key);
    rows.push(v !== undefined ? _row(label, v) : _mutedRow(label, why));
  };
  part('manufacturer_part_number', 'MPN', 'Not in circuit.json today. Filed upstream as TSCIRCUIT_FEATURE_REQUESTS.md §5.');
  part('manufacturer', 'Manufacturer', 'Not in circuit.json today.');
  part('datasheet_url', 'Datasheet', 'Not in circuit.json today.');
  const cad = ix ? ix.cadByPcbComponent.get(f.pcbComponentId) : null;
  if (cad && typeof cad.model_step_url === 'string' && cad.model_step_url) {
    rows.push(_row('3D model', cad.model_step_url.split('/').pop()));
  }
  return { badge: word.toUpperCase(), title: f.name, rows, foot: _INSPECT_FOOT };
}

function _padCard(f) {
  const ix = _ix();
  const port = _sourcePortOfPcbPort(ix, f.pcbPortId);
  const pin = _pinName(port);
  let label = f.owner;
  if (pin !== undefined) label += '.' + pin;
  else if (f.portHints && f.portHints.length) label += '.' + f.portHints[0];
  const rows = [_row('Pad', label)];
  if (port && port.pin_number !== undefined && port.pin_number !== null) rows.push(_row('Pin #', port.pin_number));
  rows.push(_row('Shape', f.shape || 'rect'));
  rows.push(_row('Size', _len(f.w) + ' × ' + _len(f.h)));
  rows.push(_row('Layer', f.layer));
  rows.push(_row('Solder mask', f.isCoveredWithSolderMask ? 'covered' : 'opening (exposed copper)'));
  rows.push(_row('Parent', f.owner));
  rows.push(..._connectionRows(ix, port ? port.source_port_id : undefined).rows);
  rows.push(_row('Position', _posText(f.x, f.y)));
  return { badge: 'PAD', title: label, rows, foot: _INSPECT_FOOT };
}

function _isMachineContact(reference, owner) {
  if (/^(Mechanical_|MountingHole|TestPoint)/.test(reference)) return true;
  return /^(MP|MC)\d/i.test(owner);
}

function _holeCard(f) {
  const ix = _ix();
  const pc = ix ? ix.pcbComponents.get(f.pcbComponentId) : null;
  const reference = _footprintOf(pc, 'Reference') || '';
  const port = _sourcePortOfPcbPort(ix, f.pcbPortId);
  const conn = _connectionRows(ix, port ? port.source_port_id : undefined);
  let badge = f.pcbPortId !== undefined && f.pcbPortId !== null ? 'PLATED HOLE' : 'HOLE';
  let role;
  if (_isMachineContact(reference, f.owner)) {
    badge = 'MACHINE CONTACT';
    role = conn.connected ? 'Mechanical + electrical' : 'Mechanical only';
  }
  const rows = [_row('Label', f.owner), _row('Drill Ø', _len(f.drillDiameter, 3)), _row('Pad Ø', _len(f.diameter, 3))];
  rows.push(_row('Plated', f.isPlated ? 'yes' : 'no'));
  if (Array.isArray(f.layers) && f.layers.length) rows.push(_row('Layers', f.layers.join(', ')));
  if (reference) rows.push(_row('Footprint', reference));
  if (role) rows.push(_row('Role', role));
  rows.push(...conn.rows);
  rows.push(_row('Position', _posText(f.x, f.y)));
  return { badge, title: f.owner, rows, foot: _INSPECT_FOOT };
}

function _viaCard(f) {
  const ix = _ix();
  const rows = [_row('Drill Ø', _len(f.drillDiameter, 3)), _row('Pad Ø', _len(f.diameter, 3))];
  if (f.fromLayer && f.toLayer) rows.push(_row('Bridges', f.fromLayer + ' → ' + f.toLayer));
  else if (Array.isArray(f.layers) && f.layers.length) rows.push(_row('Layers', f.layers.join(', ')));
  const net = ix && f.sourceNetId !== undefined ? ix.sourceNets.get(f.sourceNetId) : null;
  if (net) rows.push(_row('Net', typeof net.name === 'string' && net.name ? net.name : '?'));
  else rows.push(_mutedRow('Net', 'this via names no source_net'));
  rows.push(_row('Position', _posText(f.x, f.y)));
  return { badge: 'VIA', title: 'Via', rows, foot: 'Physical trace visible in the PCB tab.' };
}

function _silkCard(f) {
  const rows = [
    _row('Text', '"' + f.text + '"'),
    _row('Layer', f.layer),
    _row('Font size', _len(f.fontSize)),
    _row('Labels', f.owner === 'board' ? 'board-level' : f.owner),
    _row('Position', _posText(f.x, f.y)),
  ];
  return { badge: 'SILKSCREEN', title: f.text, rows, foot: 'Printed in the Board Surface texture.' };
}

function _boardCard() {
  const ix = _ix();
  const b = ix ? ix.board : null;
  if (!b) return { badge: 'BOARD', title: 'PCB', rows: [_mutedRow('Board', 'no pcb_board entity in circuit.json')], foot: null };
  const w = num(b.width);
  const h = num(b.height);
  const thick = num(b.thickness);
  const layers = num(b.num_layers);
  const c = b.center && typeof b.center === 'object' ? b.center : {};
  const rows = [
    w !== undefined && h !== undefined ? _row('Dimensions', _len(w) + ' × ' + _len(h)) : _mutedRow('Dimensions', 'pcb_board has no width or height'),
    thick !== undefined ? _row('Thickness', _len(thick)) : _mutedRow('Thickness', 'pcb_board has no thickness'),
    layers !== undefined ? _row('Layers', layers) : _mutedRow('Layers', 'pcb_board has no num_layers'),
    _row('Outline', Array.isArray(b.outline) && b.outline.length ? b.outline.length + ' points' : 'rectangle'),
    _row('Center', _posText(num(c.x) || 0, num(c.y) || 0)),
    _row('Components', ix.pcbComponentCount),
    _row('Nets', ix.sourceNetCount),
  ];
  for (const k of ['Surface finish', 'Solder-mask color', 'Solder-mask thickness', 'Copper weight']) rows.push(_mutedRow(k, _INSPECT_UPSTREAM_BOARD));
  const bakedTexRes = bakedTextureResolution();
  if (typeof bakedTexRes === 'number' && bakedTexRes > 0) {
    rows.push(_row('Baked texture', bakedTexRes + '×' + bakedTexRes));
  }
  return { badge: 'BOARD', title: 'PCB Board', rows, foot: _INSPECT_FOOT };
}

function _netCard(s) {
  const n = s.net;
  const layer = s.layer ? s.layer : s.kind === 'via' ? '—' : 'top';
  const refs = Array.isArray(n.portRefs) ? n.portRefs : [];
  const rows = [
    _row('Net', n.name),
    _row('Group', n.group),
    _row('Kind under cursor', s.kind),
    _row('Layer', layer),
    _row('Ports (' + refs.length + ')', refs.join(' • ')),
    _row('Routed pcb_traces', Array.isArray(n.pcbTraceIds) ? n.pcbTraceIds.length : 0),
    _row('Pads on net', Array.isArray(n.pads) ? n.pads.length : 0),
  ];
  return { badge: 'NET', title: n.name, rows, foot: 'Click the row in the Nets panel to isolate this net. ' + _INSPECT_FOOT };
}

export function inspectCardContent(subject) {
  if (subject === 'board') return _boardCard();
  if (subject && subject.net) return _netCard(subject);
  const f = subject || {};
  switch (f.kind) {
    case 'chip': return _componentCard(f);
    case 'pad': return _padCard(f);
    case 'hole': return _holeCard(f);
    case 'via': return _viaCard(f);
    case 'silk': return _silkCard(f);
    default:
      return { badge: String(f.kind || '').toUpperCase(), title: f.label || '—', rows: [], foot: null };
  }
}
