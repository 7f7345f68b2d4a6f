import assert from 'node:assert/strict';
import test from 'node:test';
import { componentRowKey, naturalCompare } from '../../../../src/assets/page/components/list.js';
import { _inferShape, classifyComponent } from '../../../../src/assets/page/components/model.js';
import { partsKind } from '../../../../src/assets/page/panels/parts.js';

test('component kinds by name, then by ftype', () => {
  const cases = [
    ['TP1', 'simple_chip', 'testpoint'], ['MC_5V', '', 'contact'], ['MP3', '', 'machine_pin'], ['MPX', '', 'misc'],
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
    ['MC_5V', 'simple_chip', 'contact', 'chip'], ['Q1', 'simple_mosfet', 'transistor', 'misc'],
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

test('stand-in chip shapes from footprint texts', () => {
  const shape = (fp, w, h) => {
    const r = _inferShape(fp, w, h);
    return r && [r.sides, r.count, +r.bodyW.toFixed(2), +r.bodyH.toFixed(2)];
  };
  const cases = [
    ['qfn32', 6, 6, [4, 32, 4.5, 4.5]], ['QFN-16', 2, 3, [4, 16, 2, 2]], ['qfn6', 3, 3, null],
    ['lqfp64', 12, 12, [4, 64, 6.6, 6.6]], ['soic8', 6, 5, [2, 8, 4.2, 3.9]], ['soic7', 6, 5, null],
    ['tssop20', 6.5, 6.4, [2, 20, 4.55, 3]], ['sot23', 3, 2, [2, 3, 2.9, 1.4]], ['sot-23-5', 3, 2, [2, 5, 2.9, 1.6]],
    ['0402', 1, 0.5, null],
  ];
  for (const [fp, w, h, want] of cases) assert.deepEqual(shape(fp, w, h), want, fp);
});

test('natural order and row keys', () => {
  assert.deepEqual(['R10', 'R2', 'C1', 'R1', 'R2A', 'TP_3V3'].sort(naturalCompare), ['C1', 'R1', 'R2', 'R2A', 'R10', 'TP_3V3']);
  assert.equal(componentRowKey('J1 <x>.5'), 'J1x5');
});
