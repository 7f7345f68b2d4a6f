import assert from 'node:assert/strict';
import test from 'node:test';
import { _wtTextDuration } from '../../../../src/assets/page/walkthrough/player.js';

test('reading time: a base, a share per character, a pause per sentence, at least minMs', () => {
  const cases = [
    [{ text: 'Ab. Cdef!' }, 2500 + 45 * 9 + 300 * 2],
    [{ text: 'no full stop' }, 2500 + 45 * 12 + 300],
    [{ text: 'v1.2 is out.' }, 2500 + 45 * 12 + 300],
    [{ text: '' }, 2800],
    [{}, 2800],
    [{ text: 'Ab.', minMs: 13500 }, 13500],
    [{ text: 'Ab.', minMs: 'soon' }, 2500 + 45 * 3 + 300],
    [null, 2800],
  ];
  for (const [step, ms] of cases) assert.equal(_wtTextDuration(step), ms, JSON.stringify(step));
});
