// A synthetic circuit.json of any size, shaped like what `tsci build` writes:
// elements grouped by type, every part with its source, schematic, pcb and cad
// elements, one port, pad and schematic port per pin, and nets wired through
// source_trace / pcb_trace pairs. It holds a USB-C receptacle that faces the
// board edge, chips, passives, pin headers, machine contacts and test points,
// so lint's checks and the walkthrough generator's steps all have work to do.
// With `stacked`, every schematic symbol sits at the origin, as parts without
// schematic coordinates do.
//   node bench/support/board_circuit.mjs <components> <out.json> [stacked]
import fs from 'node:fs';
import { fileURLToPath } from 'node:url';

// Repeating mix of parts after the USB-C receptacle.
const MIX = ['U', 'R', 'C', 'L', 'R', 'C', 'C', 'R', 'D', 'C', 'R', 'U', 'C', 'R', 'TP', 'MC', 'J', 'C', 'R', 'MP'];

const KINDS = {
  USB: { ftype: 'simple_connector', pins: 12, mpn: 'TYPE-C-31-M-12', jlc: 'C165948', w: 8.9, h: 7.3 },
  U: { ftype: 'simple_chip', pins: 8, mpn: 'ATTINY85-20SU', jlc: 'C89852', w: 5.3, h: 4.4 },
  R: { ftype: 'simple_resistor', pins: 2, mpn: '', jlc: 'C25804', w: 1.6, h: 0.8 },
  C: { ftype: 'simple_capacitor', pins: 2, mpn: '', jlc: 'C1525', w: 1.6, h: 0.8 },
  L: { ftype: 'simple_inductor', pins: 2, mpn: 'SWPA4030S4R7MT', jlc: 'C38117', w: 4, h: 4 },
  D: { ftype: 'simple_led', pins: 2, mpn: '', jlc: 'C2286', w: 1.6, h: 0.8 },
  J: { ftype: 'simple_pin_header', pins: 4, mpn: 'PinHeader 1x4', jlc: 'C492405', w: 10.2, h: 2.5 },
  TP: { ftype: 'simple_test_point', pins: 1, mpn: '', jlc: '', w: 1.5, h: 1.5 },
  MC: { ftype: 'simple_chip', pins: 1, mpn: '', jlc: '', w: 2, h: 2 },
  MP: { ftype: 'simple_pin_header', pins: 1, mpn: '', jlc: '', w: 2, h: 2 },
};

const CHIP_PINS = ['PB5', 'PB3', 'PB4', 'GND', 'PB0', 'PB1', 'PB2', 'VCC'];
const USB_PINS = ['GND', 'VBUS', 'CC1', 'DP1', 'DN1', 'SBU1', 'GND', 'VBUS', 'CC2', 'DP2', 'DN2', 'SBU2'];
const PITCH = 6; // mm between placement grid cells

function pinNames(kind, pins) {
  if (kind === 'U') return CHIP_PINS;
  if (kind === 'USB') return USB_PINS;
  return Array.from({ length: pins }, (_, i) => `pin${i + 1}`);
}

function plan(count) {
  const parts = [];
  const seen = {};
  for (let i = 0; i < count; i++) {
    const kind = i === 0 ? 'USB' : i <= MIX.length ? MIX[i - 1] : MIX[(i - 1) % MIX.length];
    const prefix = kind === 'USB' ? 'J' : kind === 'TP' ? 'TP_' : kind === 'MC' ? 'MC_' : kind;
    seen[prefix] = (seen[prefix] || 0) + 1;
    parts.push({ kind, name: `${prefix}${seen[prefix]}`, spec: KINDS[kind], index: i });
  }
  return parts;
}

export function boardCircuit(count, { stacked = false } = {}) {
  const parts = plan(count);
  const cols = Math.max(2, Math.ceil(Math.sqrt(count)));
  const rows = Math.max(2, Math.ceil(count / cols));
  const width = cols * PITCH + 10;
  const height = rows * PITCH + 10;
  const out = {
    source_port: [], source_component: [], source_net: [], source_trace: [],
    schematic_component: [], schematic_port: [], schematic_text: [],
    pcb_component: [], pcb_board: [], pcb_smtpad: [], pcb_solder_paste: [], pcb_port: [],
    pcb_silkscreen_text: [], pcb_trace: [], pcb_via: [], cad_component: [],
  };
  let port = 0;
  let net = 0;
  let trace = 0;

  const netOf = (name) => {
    const id = net++;
    const key = `unnamedsubcircuitsubcircuit_source_group_0_connectivity_net${id}`;
    out.source_net.push({
      type: 'source_net', source_net_id: `source_net_${id}`, name, member_source_group_ids: [],
      is_ground: name === 'GND', is_power: name === 'VCC', subcircuit_id: 'subcircuit_source_group_0',
      subcircuit_connectivity_map_key: key,
    });
    return key;
  };
  const gnd = netOf('GND');
  const vcc = netOf('VCC');

  // One source_trace per connection and, for nine in ten, its routed copper.
  const connect = (portIds, key, from, to) => {
    const id = trace++;
    out.source_trace.push({
      type: 'source_trace', source_trace_id: `source_trace_${id}`, connected_source_port_ids: portIds,
      connected_source_net_ids: [], subcircuit_id: 'subcircuit_source_group_0', name: `T${id}`,
      display_name: `trace ${id}`, subcircuit_connectivity_map_key: key,
    });
    if (id % 10 === 9) return;
    out.pcb_trace.push({
      type: 'pcb_trace', pcb_trace_id: `source_trace_${id}_mst0_0`, connection_name: `source_trace_${id}`,
      route: [
        { route_type: 'wire', x: from.x, y: from.y, width: 0.15, layer: 'top' },
        { route_type: 'wire', x: (from.x + to.x) / 2, y: from.y, width: 0.15, layer: 'top' },
        { route_type: 'via', x: (from.x + to.x) / 2, y: to.y, from_layer: 'top', to_layer: 'bottom' },
        { route_type: 'wire', x: to.x, y: to.y, width: 0.15, layer: 'bottom' },
      ],
      subcircuit_id: 'subcircuit_source_group_0', source_trace_id: `source_trace_${id}`,
    });
    out.pcb_via.push({ type: 'pcb_via', pcb_via_id: `pcb_via_${id}`, x: (from.x + to.x) / 2, y: to.y, outer_diameter: 0.6, hole_diameter: 0.3, layers: ['top', 'bottom'] });
  };

  let lastChipPorts = null;
  for (const p of parts) {
    const { kind, name, spec, index } = p;
    const sid = `source_component_${index}`;
    const pid = `pcb_component_${index}`;
    // The receptacle sits on the north edge with its mouth out; the rest fill a grid.
    const usb = kind === 'USB';
    const cx = usb ? 0 : -width / 2 + 5 + (index % cols) * PITCH + PITCH / 2;
    const cy = usb ? height / 2 - 4.2 : -height / 2 + 5 + Math.floor(index / cols) * PITCH + PITCH / 2;
    const padY = usb ? cy - 1.2 : cy;
    const source = { type: 'source_component', source_component_id: sid, ftype: spec.ftype, name, source_group_id: 'source_group_0' };
    if (spec.mpn) source.manufacturer_part_number = spec.mpn;
    if (spec.jlc) source.supplier_part_numbers = { jlcpcb: [spec.jlc] };
    if (kind === 'R') source.resistance = 10000;
    if (kind === 'C') source.capacitance = 1e-7;
    out.source_component.push(source);
    out.pcb_component.push({
      type: 'pcb_component', pcb_component_id: pid, center: { x: cx, y: padY }, width: spec.w, height: spec.h,
      layer: 'top', rotation: 0, source_component_id: sid, subcircuit_id: 'subcircuit_source_group_0',
      do_not_place: false, obstructs_within_bounds: true,
    });
    out.cad_component.push({
      type: 'cad_component', cad_component_id: `cad_component_${index}`, position: { x: cx, y: cy, z: 0.7 },
      rotation: { x: 0, y: 0, z: 0 }, pcb_component_id: pid, source_component_id: sid,
      footprinter_string: kind === 'U' ? 'soic8' : '0603',
    });
    const schX = stacked ? 0 : (index % cols) * 4;
    const schY = stacked ? 0 : Math.floor(index / cols) * 4;
    out.schematic_component.push({
      type: 'schematic_component', schematic_component_id: `schematic_component_${index}`,
      center: { x: schX, y: schY }, rotation: 0, size: { width: kind === 'U' ? 1.4 : 1.1, height: 1 },
      source_component_id: sid, schematic_group_id: 'schematic_group_0',
    });
    out.schematic_text.push({ type: 'schematic_text', text: name, position: { x: schX, y: schY + 0.7 }, anchor: 'center' });
    out.pcb_silkscreen_text.push({ type: 'pcb_silkscreen_text', pcb_component_id: pid, text: name, anchor_position: { x: cx, y: cy + 1.5 }, font_size: 0.4, layer: 'top' });

    const names = pinNames(kind, spec.pins);
    const ports = [];
    for (let k = 0; k < spec.pins; k++) {
      const id = port++;
      const x = cx + (k - (spec.pins - 1) / 2) * 0.8;
      ports.push({ id: `source_port_${id}`, x, y: padY, name: names[k] });
      out.source_port.push({
        type: 'source_port', source_port_id: `source_port_${id}`, name: names[k], pin_number: k + 1,
        port_hints: [names[k], `pin${k + 1}`, String(k + 1)], source_component_id: sid,
        subcircuit_id: 'subcircuit_source_group_0',
      });
      out.schematic_port.push({
        type: 'schematic_port', schematic_port_id: `schematic_port_${id}`, schematic_component_id: `schematic_component_${index}`,
        center: { x: schX - 0.6, y: schY + k * 0.2 }, source_port_id: `source_port_${id}`, facing_direction: 'left', pin_number: k + 1,
      });
      out.pcb_port.push({ type: 'pcb_port', pcb_port_id: `pcb_port_${id}`, pcb_component_id: pid, layers: ['top'], x, y: padY, source_port_id: `source_port_${id}` });
      const pad = { type: 'pcb_smtpad', pcb_smtpad_id: `pcb_smtpad_${id}`, pcb_component_id: pid, pcb_port_id: `pcb_port_${id}`, layer: 'top', shape: 'rect', width: 0.6, height: 1, port_hints: [String(k + 1)], x, y: padY };
      out.pcb_smtpad.push(pad);
      out.pcb_solder_paste.push({ ...pad, type: 'pcb_solder_paste', pcb_solder_paste_id: `pcb_solder_paste_${id}` });
    }

    // Nets: power and ground rails, and a signal from each two-pin part to the last chip.
    if (kind === 'U') {
      connect([ports[3].id], gnd, ports[3], ports[3]);
      connect([ports[7].id], vcc, ports[7], ports[7]);
      lastChipPorts = ports;
    } else if (kind === 'USB') {
      connect([ports[0].id, ports[6].id], gnd, ports[0], ports[6]);
      connect([ports[1].id, ports[7].id], vcc, ports[1], ports[7]);
    } else if (spec.pins === 2) {
      connect([ports[1].id], kind === 'C' ? gnd : vcc, ports[1], ports[1]);
      if (lastChipPorts) {
        const pin = lastChipPorts[[0, 1, 2, 4, 5, 6][index % 6]];
        connect([ports[0].id, pin.id], netOf(`N${net}`), ports[0], pin);
      }
    } else if (kind === 'J') {
      for (let k = 0; k < 4; k += 2) connect([ports[k].id, ports[k + 1].id], netOf(`H${net}`), ports[k], ports[k + 1]);
    }
  }
  out.pcb_board.push({
    type: 'pcb_board', pcb_board_id: 'pcb_board_0', center: { x: 0, y: 0 }, thickness: 1.4, num_layers: 2,
    width, height, material: 'fr4',
  });
  return Object.values(out).flat();
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [count, file, shape] = process.argv.slice(2);
  if (!count || !file) {
    console.error('usage: node bench/support/board_circuit.mjs <components> <out.json> [stacked]');
    process.exit(2);
  }
  fs.writeFileSync(file, JSON.stringify(boardCircuit(Number(count), { stacked: shape === 'stacked' }), null, 2));
}
