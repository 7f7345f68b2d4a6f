import assert from 'node:assert/strict';
import test from 'node:test';
import { _inferShape } from '../../../../src/assets/page/components/placeholder-chips.js';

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
