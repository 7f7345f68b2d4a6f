import assert from 'node:assert/strict';
import test from 'node:test';
import { errorText, formatLength, formatSignedLength, num } from '../../../../src/assets/page/core/format.js';

test('lengths: precision, second unit and sign', () => {
  const cases = [
    [[1.5, 3, 'mil'], '1.500 mm (59 mil)', '+1.500 mm (59 mil)'],
    [[-2.54, 2, 'in'], '-2.54 mm (-0.100 in)', '−2.54 mm (0.100 in)'],
    [[0, 1, 'none'], '0.0 mm', '+0.0 mm'],
    [[25.4, 4, 'in'], '25.4000 mm (1.00000 in)', '+25.4000 mm (1.00000 in)'],
    [[0.0254, 3, 'mil'], '0.025 mm (1 mil)', '+0.025 mm (1 mil)'],
  ];
  for (const [args, plain, signed] of cases) {
    assert.equal(formatLength(...args), plain, String(args));
    assert.equal(formatSignedLength(...args), signed, String(args));
  }
});

test('values: finite numbers only, error texts', () => {
  assert.deepEqual([num(2), num(NaN), num(Infinity, 1), num('3', 4), num(undefined, 0)], [2, undefined, 1, 4, 0]);
  assert.deepEqual([errorText(new Error('boom')), errorText('bare'), errorText({ message: 7 }), errorText(null)],
    ['boom', 'bare', '7', 'null']);
});
