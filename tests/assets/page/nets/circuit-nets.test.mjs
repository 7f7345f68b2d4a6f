import assert from 'node:assert/strict';
import fs from 'node:fs';
import test from 'node:test';
import { _netFind, _netGroup, _netNaturalCompare, _traceNetsFromCircuit, _traceRanked } from '../../../../src/assets/page/nets/circuit-nets.js';

const FIXTURES = new URL('../../../fixtures/', import.meta.url);

test('net groups by name', () => {
  const cases = [
    ['GND', 'ground'], ['AGND', 'ground'], ['U1.GND', 'ground'], ['GND2', 'ground'], ['VSS', 'ground'],
    ['VBUS', 'power'], ['3V3', 'power'], ['U2.VCC', 'power'], ['V+', 'power'], ['12V', 'power'],
    ['SDA', 'signal'], ['U1.EN', 'signal'], ['R1.pin1 ↔ C1.pin2', 'signal'],
    ['NET7', 'other'], ['N$3', 'other'], ['unnamed', 'other'],
    ['GNDX', 'signal'], ['5VX', 'signal'],
  ];
  for (const [name, group] of cases) assert.equal(_netGroup(name), group, name);
});

test('natural order and auto-selection rank', () => {
  assert.deepEqual(['NET10', 'NET2', 'NET1', 'A', 'NET2B'].sort(_netNaturalCompare), ['A', 'NET1', 'NET2', 'NET2B', 'NET10']);
  const ranked = _traceRanked([
    { name: 'SDA', group: 'signal', portRefs: [1, 2, 3, 4, 5, 6, 7, 8] },
    { name: '3V3', group: 'power', portRefs: [1, 2] },
    { name: 'GND', group: 'ground', portRefs: [1, 2, 3] },
    { name: 'VBUS', group: 'power', portRefs: [1, 2, 3] },
  ]);
  assert.deepEqual(ranked.map((n) => n.name), ['VBUS', '3V3', 'GND', 'SDA']);
});

// Two components: a keyed net routed by connection name and by source trace,
// a net without a key routed after its source_net, and a net without copper
// (left out).
const CIRCUIT = [
  { type: 'source_component', source_component_id: 'sc1', name: 'U1' },
  { type: 'source_component', source_component_id: 'sc2', name: 'R1' },
  { type: 'source_port', source_port_id: 'sp1', source_component_id: 'sc1', pin_number: 1, port_hints: ['VCC', 'pin1'] },
  { type: 'source_port', source_port_id: 'sp2', source_component_id: 'sc2', pin_number: 1 },
  { type: 'source_port', source_port_id: 'sp3', source_component_id: 'sc2', pin_number: 2 },
  { type: 'source_port', source_port_id: 'sp4', source_component_id: 'sc1', pin_number: 2 },
  { type: 'source_trace', source_trace_id: 'source_trace_1', subcircuit_connectivity_map_key: 'k_vcc', connected_source_port_ids: ['sp1', 'sp2'] },
  { type: 'source_trace', source_trace_id: 'source_trace_2', connected_source_port_ids: ['sp3', 'sp4'], connected_source_net_ids: ['sn1'] },
  { type: 'source_trace', source_trace_id: 'source_trace_3', subcircuit_connectivity_map_key: 'k_none', connected_source_port_ids: ['sp4'] },
  { type: 'pcb_trace', pcb_trace_id: 'pt1', connection_name: 'source_trace_1__source_trace_9' },
  { type: 'pcb_trace', pcb_trace_id: 'pt2', source_trace_id: 'source_trace_1' },
  { type: 'pcb_trace', pcb_trace_id: 'pt3', connection_name: 'sn1' },
  { type: 'pcb_port', pcb_port_id: 'pp1', source_port_id: 'sp1', x: 1, y: 2 },
  { type: 'pcb_smtpad', pcb_smtpad_id: 'pad1', pcb_port_id: 'pp1', x: 1, y: 2 },
];

test('nets of a circuit: names, groups, copper, ports and pads', () => {
  const { nets, ports, portNet } = _traceNetsFromCircuit(CIRCUIT);
  assert.deepEqual(nets.map((n) => [n.id, n.name, n.group, n.portRefs, n.pcbTraceIds, n.pads.map((p) => p.pcb_smtpad_id)]), [
    ['k_vcc', 'VCC', 'power', ['U1.VCC', 'R1.pin1'], ['pt1', 'pt2'], ['pad1']],
    ['st_source_trace_2', 'R1.pin2 ↔ U1.pin2', 'signal', ['R1.pin2', 'U1.pin2'], ['pt3'], []],
  ]);
  assert.deepEqual(ports, [{ x: 1, y: 2, netId: 'k_vcc', pcbPortId: 'pp1' }]);
  assert.deepEqual([...portNet], [['pp1', 'k_vcc']]);
  assert.deepEqual(_traceNetsFromCircuit(null), { nets: [], ports: [], portNet: new Map() });
});

// The table walkthrough-gen's unit test reads too: both sides name and group
// every routed net alike.
test('net names and groups: the shared table', () => {
  const { cases } = JSON.parse(fs.readFileSync(new URL('net-names.json', FIXTURES), 'utf8'));
  const bytes = (a, b) => Buffer.compare(Buffer.from(a.name), Buffer.from(b.name));
  for (const c of cases) {
    const doc = c.circuit ? JSON.parse(fs.readFileSync(new URL(c.circuit, FIXTURES), 'utf8')) : c.elements;
    const got = _traceNetsFromCircuit(doc).nets.map((n) => ({ name: n.name, group: n.group })).sort(bytes);
    assert.deepEqual(got, c.nets.map((n) => ({ name: n.name, group: n.group })), c.case);
  }
});

// The rails table walkthrough-gen's unit test reads too: each case becomes
// the same small circuit on both sides.
function railCircuit(c) {
  const els = [];
  const ports = [];
  const components = new Set();
  c.pins.forEach((pin, i) => {
    const [comp, tag] = pin.split('.');
    if (!components.has(comp)) {
      components.add(comp);
      els.push({ type: 'source_component', source_component_id: 'sc_' + comp, name: comp });
    }
    const bare = /^pin(\d+)$/.exec(tag);
    const port = { type: 'source_port', source_port_id: 'sp_' + pin, source_component_id: 'sc_' + comp };
    if (bare) port.pin_number = Number(bare[1]);
    else Object.assign(port, { pin_number: i + 1, port_hints: [tag] });
    els.push(port);
    ports.push(port.source_port_id);
  });
  const trace = { type: 'source_trace', source_trace_id: 'source_trace_0', subcircuit_connectivity_map_key: 'k0', connected_source_port_ids: ports };
  if (c.net !== undefined) {
    const net = { type: 'source_net', source_net_id: 'sn0', name: c.net };
    for (const key of ['is_power', 'is_ground']) if (key in c) net[key] = c[key];
    els.push(net);
    trace.connected_source_net_ids = ['sn0'];
  }
  els.push(trace, { type: 'pcb_trace', pcb_trace_id: 'pt0', connection_name: 'source_trace_0', source_trace_id: 'source_trace_0' });
  return els;
}

test('rails as designers name them: the shared table', () => {
  const { cases } = JSON.parse(fs.readFileSync(new URL('net-rails.json', FIXTURES), 'utf8'));
  for (const c of cases) {
    const { nets } = _traceNetsFromCircuit(railCircuit(c));
    assert.deepEqual(nets.map((n) => ({ name: n.name, group: n.group })), [{ name: c.name, group: c.group }], c.case);
  }
});

test('a design name finds its own net before a net named after its pins', () => {
  const nets = [
    { id: 'k_pins', name: 'EN', named: false, group: 'power' },
    { id: 'k_design', name: 'EN', named: true, group: 'signal' },
    { id: 'k_other', name: 'SDA', named: false, group: 'signal' },
  ];
  const byName = (want) => (n) => n.name === want || n.id === want;
  assert.equal(_netFind(nets, byName('EN')).id, 'k_design');
  assert.equal(_netFind(nets, byName('SDA')).id, 'k_other');
  assert.equal(_netFind(nets, byName('k_pins')).id, 'k_pins');
  assert.equal(_netFind(nets, byName('nosuch')), undefined);

  // one document: net.EN on R1, and an unnamed net on U1's EN pin
  const { nets: built } = _traceNetsFromCircuit([
    { type: 'source_component', source_component_id: 'sc1', name: 'U1' },
    { type: 'source_component', source_component_id: 'sc2', name: 'R1' },
    { type: 'source_port', source_port_id: 'sp1', source_component_id: 'sc1', pin_number: 1, port_hints: ['EN'] },
    { type: 'source_port', source_port_id: 'sp2', source_component_id: 'sc2', pin_number: 1 },
    { type: 'source_port', source_port_id: 'sp3', source_component_id: 'sc2', pin_number: 2 },
    { type: 'source_net', source_net_id: 'sn1', name: 'EN' },
    { type: 'source_trace', source_trace_id: 'source_trace_1', subcircuit_connectivity_map_key: 'k_pins', connected_source_port_ids: ['sp1', 'sp2'] },
    { type: 'source_trace', source_trace_id: 'source_trace_2', subcircuit_connectivity_map_key: 'k_design', connected_source_port_ids: ['sp3'], connected_source_net_ids: ['sn1'] },
    { type: 'pcb_trace', pcb_trace_id: 'pt1', connection_name: 'source_trace_1' },
    { type: 'pcb_trace', pcb_trace_id: 'pt2', connection_name: 'sn1' },
  ]);
  assert.deepEqual(built.map((n) => [n.id, n.name, n.named]), [['k_pins', 'EN', false], ['k_design', 'EN', true]]);
  assert.equal(_netFind(built, byName('EN')).id, 'k_design');
});
