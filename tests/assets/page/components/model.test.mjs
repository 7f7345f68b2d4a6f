import assert from 'node:assert/strict';
import test from 'node:test';
import { classifyComponent } from '../../../../src/assets/page/components/model.js';
import { partsKind } from '../../../../src/assets/page/panels/parts.js';

test('component kinds by name, then by ftype', () => {
  // A designator rule takes only its bare prefix and a number; any longer
  // word goes by its ftype.
  const cases = [
    ['TP1', 'simple_chip', 'testpoint'], ['tp12', '', 'testpoint'], ['MC1', 'simple_chip', 'contact'], ['mc7', '', 'contact'],
    ['MP3', '', 'machine_pin'], ['mp2', 'simple_chip', 'machine_pin'],
    ['MCU1', 'simple_chip', 'chip'], ['MC_5V', 'simple_chip', 'chip'], ['MCP1', 'simple_chip', 'chip'],
    ['TPS1', 'simple_chip', 'chip'], ['TP_LINE_1', 'simple_test_point', 'testpoint'], ['TP1A', 'simple_chip', 'chip'],
    ['MPX', '', 'misc'], ['MP', 'simple_chip', 'chip'], ['TP', 'simple_chip', 'chip'], ['MP_A', 'simple_chip', 'chip'],
    ['U1', 'simple_chip', 'chip'], ['J1', 'simple_pin_header', 'connector'], ['Q1', 'simple_mosfet', 'transistor'],
    ['G1', 'simple_ground', 'power'], ['R1', undefined, 'misc'], [undefined, 'simple_led', 'led'],
  ];
  for (const [name, ftype, kind] of cases) assert.equal(classifyComponent(name, ftype), kind, `${name} ${ftype}`);
});

test('the Parts tab groups by its own rules, apart from the 3D kinds', () => {
  // name, ftype, 3D kind, Parts group
  const cases = [
    ['MPX', '', 'misc', 'machine_pin'], ['MP3', 'simple_chip', 'machine_pin', 'machine_pin'], ['mp3', '', 'machine_pin', 'misc'],
    ['J1', 'simple_chip', 'chip', 'connector'], ['TP1', 'simple_chip', 'testpoint', 'testpoint'],
    ['MC_5V', 'simple_chip', 'chip', 'chip'], ['MC2', 'simple_chip', 'contact', 'chip'], ['Q1', 'simple_mosfet', 'transistor', 'misc'],
    ['SW1', 'simple_switch', 'misc', 'misc'], ['R1', 'simple_resistor', 'resistor', 'resistor'],
  ];
  const warn = console.warn;
  console.warn = () => {};
  try {
    for (const [name, ftype, kind, group] of cases) {
      assert.deepEqual([classifyComponent(name, ftype), partsKind({ name, ftype })], [kind, group], name);
    }
  } finally {
    console.warn = warn;
  }
});
