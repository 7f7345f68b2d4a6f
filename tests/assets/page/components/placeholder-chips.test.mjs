import assert from 'node:assert/strict';
import test from 'node:test';
import { _inferShape, _noPlaceholderReason } from '../../../../src/assets/page/components/placeholder-chips.js';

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

test('no stand-in body for a chip tscircuit does not place, nor over another part', () => {
  const rec = (name, x, y, w, h, doNotPlace = false) => ({ name, kind: 'chip', x, y, w, h, rotation: 0, doNotPlace });
  // As the templates of @tscircuit/common draw them: the Arduino shield's
  // headers, the MicroMod card edge with its mounting hole, a header ring.
  const shield = rec('SH1_chip', 9.4, 0, 46.5, 49.9, true);
  const edge = rec('MM1_chip', 0, 1.68, 18.85, 24.26);
  const ring = rec('U9', 0, 0, 30, 30);
  const parts = [rec('R1', -4, 3, 2.45, 0.95), rec('U1', 10, -6, 5.3, 4.41), rec('TP1', 40, 40, 1, 1), { name: 'X1', kind: 'misc' }];
  const cases = [
    [shield, [], 'do_not_place'],
    [edge, parts, 'its footprint takes in R1'],
    [ring, [parts[1]], 'its footprint takes in U1'],
    // beside a part, touching its centre's line, or alone: a body
    [rec('U2', 0, 0, 5, 5), [rec('R2', 2.5, 0, 1.6, 0.8), rec('R3', 4, 4, 1.6, 0.8)], null],
    [rec('U3', 10, -6, 5.3, 4.41), parts, 'its footprint takes in U1'],
    [parts[1], parts, null],
  ];
  for (const [chip, others, want] of cases) assert.equal(_noPlaceholderReason(chip, [chip, ...others]), want, chip.name);
});
