// ---- Nets of a circuit ------------------------------------------------------------------
// The routed nets of a circuit.json document as the Nets x-ray lists them:
// their names, groups and port references, the pcb_traces that draw them,
// and the order they are listed and auto-selected in. Pure: no scene, no page.
// walkthrough-gen names its net steps by the same rules, and the table in
// tests/fixtures/net-names.json holds both sides to them.

export const NET_GROUPS = [['power', 'Power'], ['ground', 'Ground'], ['signal', 'Signal'], ['other', 'Other']];
const _NET_PIN_TAGS = ['VIN', 'VCC', 'VDD', 'VOUT', 'GND', 'VSS', 'EN', 'SW', 'BST', 'FB', 'RESET', 'CLK',
  'SDA', 'SCL', 'TX', 'RX', 'MISO', 'MOSI', 'SCK', 'CS'];

function _netPinTag(port) {
  const hints = Array.isArray(port.port_hints) ? port.port_hints : [];
  for (const h of hints) {
    if (typeof h === 'string' && _NET_PIN_TAGS.includes(h.toUpperCase())) return h;
  }
  return 'pin' + (port.pin_number === undefined || port.pin_number === null ? '' : String(port.pin_number));
}

function _netName(refs) {
  for (const ref of refs) {
    const dot = ref.lastIndexOf('.');
    const tag = dot >= 0 ? ref.slice(dot + 1).toUpperCase() : '';
    if (_NET_PIN_TAGS.includes(tag)) return tag;
  }
  const sorted = refs.slice().sort();
  if (sorted.length >= 2) return sorted[0] + ' ↔ ' + sorted[1];
  return sorted.length === 1 ? sorted[0] : 'unnamed';
}

// A net's group, tested in this order on the text in upper case (its name
// and port references), where a boundary is the start or end of the text, a
// blank, ".", "_" or "-": the board's own flags (a source_net of the net with
// is_ground or is_power true), then ground and power rails by their names in
// the forms designers write them (GND, PGND, GNDA, VSS; VCC, V5, V3_3, +5V,
// 3V3, P5V, VLED), then signal names, then tool-made names. walkthrough-gen
// holds the same rule, and tests/fixtures/net-rails.json both sides to it.
const _NET_B = '(^|[ ._\\-])';
const _NET_E = '($|[ ._\\-])';
const _NET_GROUND_RE = [new RegExp(_NET_B + '([ACDPS]?GND[AD]?|VSS[AD]?)[0-9]*' + _NET_E), /VSS|AGND|DGND|GND[0-9]/];
const _NET_POWER_WORDS = 'VIN|VCC|VDD|VOUT|VBUS|VBAT|VBATT|VRAW|VLED|VSYS|VREG|VMOT|VCORE|VUSB|VEXT|VPWR|VSUPPLY|VMAIN';
const _NET_POWER_RE = new RegExp(_NET_B + '(V\\+|V_BAT|(' + _NET_POWER_WORDS + ')[0-9]*|(VCC|VDD)(A|D|IO)|V[0-9]+'
  + '|[+P]?[0-9]+(\\.[0-9]+)?V[0-9]*)' + _NET_E);
const _NET_SIGNAL_RE = /EN|FB|SW|BST|RESET|CLK|SDA|SCL|TX|RX|MISO|MOSI|SCK|NSS|CS|INT|IRQ|RXD|TXD/;

// flags: { power, ground } from the net's source_nets, both false when absent.
export function _netGroup(text, flags) {
  if (flags && flags.ground) return 'ground';
  if (flags && flags.power) return 'power';
  const t = String(text).toUpperCase();
  if (_NET_GROUND_RE.some((re) => re.test(t))) return 'ground';
  if (_NET_POWER_RE.test(t)) return 'power';
  if (_NET_SIGNAL_RE.test(t)) return 'signal';
  if (t.startsWith('NET') || t.startsWith('N$') || t.startsWith('UNNAMED')) return 'other';
  return 'signal';
}

// Names in natural order: runs of digits compare by value.
export function _netNaturalCompare(a, b) {
  const split = (s) => String(s).match(/\d+|\D+/g) || [];
  const x = split(a);
  const y = split(b);
  for (let i = 0; i < Math.min(x.length, y.length); i++) {
    const dx = /^\d/.test(x[i]);
    const dy = /^\d/.test(y[i]);
    if (dx && dy) {
      const d = Number(x[i]) - Number(y[i]);
      if (d) return d;
    } else if (x[i] !== y[i]) {
      return x[i] < y[i] ? -1 : 1;
    }
  }
  return x.length - y.length;
}

function _netGroupRank(group) {
  const i = NET_GROUPS.findIndex(([g]) => g === group);
  return i < 0 ? NET_GROUPS.length : i;
}

// The name a design gives a net: of the named source_nets its traces join,
// the first in file order (tsci's own netlist picks the same one).
function _netDesignName(sourceNetIds, designNets) {
  let best = null;
  for (const id of sourceNetIds) {
    const sn = designNets.get(id);
    if (sn && (!best || sn.order < best.order)) best = sn;
  }
  return best ? best.name : null;
}

// The nets of a circuit.json document: { nets, ports, portNet }.
export function _traceNetsFromCircuit(cj) {
  const els = Array.isArray(cj) ? cj.filter((e) => e && typeof e === 'object') : [];
  const sourcePorts = new Map();
  const components = new Map();
  const designNets = new Map(); // source_net_id -> { name, order } of every named source_net
  const railFlags = new Map(); // source_net_id -> { power, ground } of every source_net
  els.forEach((e, order) => {
    if (e.type === 'source_port') sourcePorts.set(e.source_port_id, e);
    else if (e.type === 'source_component') components.set(e.source_component_id, e);
    else if (e.type === 'source_net' && typeof e.source_net_id === 'string') {
      railFlags.set(e.source_net_id, { power: e.is_power === true, ground: e.is_ground === true });
      if (typeof e.name === 'string' && e.name) designNets.set(e.source_net_id, { name: e.name, order });
    }
  });
  const portRef = (id) => {
    const port = sourcePorts.get(id);
    const comp = port && components.get(port.source_component_id);
    return port && comp ? comp.name + '.' + _netPinTag(port) : null;
  };

  const byKey = new Map(); // key -> { id, refs: Set, sourceTraces: [] }
  const portKey = new Map(); // source_port_id -> net key
  const netTraces = new Map(); // source_net_id -> its source_trace ids
  for (const st of els) {
    if (st.type !== 'source_trace') continue;
    const key = typeof st.subcircuit_connectivity_map_key === 'string' && st.subcircuit_connectivity_map_key
      ? st.subcircuit_connectivity_map_key
      : 'st_' + st.source_trace_id;
    if (!byKey.has(key)) byKey.set(key, { id: key, refs: new Set(), sourceTraces: [], sourceNets: new Set() });
    const net = byKey.get(key);
    net.sourceTraces.push(st.source_trace_id);
    for (const pid of Array.isArray(st.connected_source_port_ids) ? st.connected_source_port_ids : []) {
      const ref = portRef(pid);
      if (ref) net.refs.add(ref);
      portKey.set(pid, key);
    }
    for (const sn of Array.isArray(st.connected_source_net_ids) ? st.connected_source_net_ids : []) {
      net.sourceNets.add(sn);
      if (!netTraces.has(sn)) netTraces.set(sn, []);
      netTraces.get(sn).push(st.source_trace_id);
    }
  }

  // pcb_traces filed by source trace. Besides "source_trace_" parts of the
  // connection name, current tscircuit names a net's traces after the
  // source_net and carries the source trace in source_trace_id.
  const traceFiles = new Map();
  const file = (stId, pcbId) => {
    if (!traceFiles.has(stId)) traceFiles.set(stId, []);
    traceFiles.get(stId).push(pcbId);
  };
  for (const t of els) {
    if (t.type !== 'pcb_trace') continue;
    const parts = typeof t.connection_name === 'string' ? t.connection_name.split('__') : [];
    for (const part of parts) {
      if (part.startsWith('source_trace_')) file(part, t.pcb_trace_id);
      else if (netTraces.has(part)) for (const stId of netTraces.get(part)) file(stId, t.pcb_trace_id);
    }
    if (typeof t.source_trace_id === 'string') file(t.source_trace_id, t.pcb_trace_id);
  }

  const ports = [];
  const portNet = new Map();
  for (const p of els) {
    if (p.type !== 'pcb_port' || !portKey.has(p.source_port_id)) continue;
    const netId = portKey.get(p.source_port_id);
    ports.push({ x: p.x, y: p.y, netId, pcbPortId: p.pcb_port_id });
    portNet.set(p.pcb_port_id, netId);
  }
  const padsByNet = new Map();
  for (const pad of els) {
    if (pad.type !== 'pcb_smtpad' || !portNet.has(pad.pcb_port_id)) continue;
    const netId = portNet.get(pad.pcb_port_id);
    if (!padsByNet.has(netId)) padsByNet.set(netId, []);
    padsByNet.get(netId).push(pad);
  }

  const nets = [];
  for (const n of byKey.values()) {
    const portRefs = Array.from(n.refs);
    const pcbTraceIds = new Set();
    for (const stId of n.sourceTraces) for (const id of traceFiles.get(stId) || []) pcbTraceIds.add(id);
    if (!pcbTraceIds.size) continue;
    const designName = _netDesignName(n.sourceNets, designNets);
    const name = designName === null ? _netName(portRefs) : designName;
    const flags = { power: false, ground: false };
    for (const id of n.sourceNets) {
      const f = railFlags.get(id);
      if (f) {
        flags.power = flags.power || f.power;
        flags.ground = flags.ground || f.ground;
      }
    }
    nets.push({
      id: n.id,
      name,
      named: designName !== null,
      group: _netGroup([name, ...portRefs].join(' '), flags),
      portRefs,
      pcbTraceIds: Array.from(pcbTraceIds),
      pads: padsByNet.get(n.id) || [],
    });
  }
  nets.sort((a, b) => _netGroupRank(a.group) - _netGroupRank(b.group) || _netNaturalCompare(a.name, b.name));
  return { nets, ports, portNet };
}

// Auto-selection order: by group, then the most port references first.
export function _traceRanked(nets) {
  return nets.slice().sort((a, b) => _netGroupRank(a.group) - _netGroupRank(b.group) || b.portRefs.length - a.portRefs.length);
}

// The first net that `matches`, trying the nets the design named before the
// ones named after their pins, so a design's name always finds its own net.
export function _netFind(nets, matches) {
  return nets.find((n) => n && n.named && matches(n)) || nets.find((n) => n && matches(n));
}
