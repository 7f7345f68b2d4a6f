import assert from 'node:assert/strict';
import test from 'node:test';
import { componentRowKey, naturalCompare } from '../../../../src/assets/page/components/list.js';

test('natural order and row keys', () => {
  assert.deepEqual(['R10', 'R2', 'C1', 'R1', 'R2A', 'TP_3V3'].sort(naturalCompare), ['C1', 'R1', 'R2', 'R2A', 'R10', 'TP_3V3']);
  assert.equal(componentRowKey('J1 <x>.5'), 'J1x5');
});
