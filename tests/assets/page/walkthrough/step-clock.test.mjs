import assert from 'node:assert/strict';
import test from 'node:test';
import { _wtTextDuration } from '../../../../src/assets/page/walkthrough/step-clock.js';

const time = (text, minMs) => _wtTextDuration(minMs === undefined ? { text } : { text, minMs });

test('reading time: a longer text and more sentences play longer; minMs is a floor', () => {
  // longer at the same number of sentences
  assert.ok(time('Short one.') < time('A somewhat longer one.'));
  // more sentences at the same length ('.', '!' or '?' before a blank or the end)
  assert.ok(time('Ab cd ef gh.') < time('Ab. Cd! Efg?'));
  // a mark inside a word ends no sentence, and a text without one reads as one sentence
  assert.equal(time('v1.2 is out.'), time('v1x2 is out.'));
  assert.equal(time('no full stop'), time('no full sto.'));
  // no text: the same time as an empty one, and less than any text
  for (const step of [{}, null, { text: null }]) assert.equal(_wtTextDuration(step), time(''), JSON.stringify(step));
  assert.ok(time('') > 0 && time('') < time('a'));
  // minMs wins when longer, changes nothing when shorter, and must be a positive number
  const base = time('Ab. Cdef!');
  assert.equal(time('Ab. Cdef!', base + 10000), base + 10000);
  for (const minMs of [base - 1, 0, -5, 'soon', null]) assert.equal(time('Ab. Cdef!', minMs), base, String(minMs));
  assert.ok(time('x'.repeat(1000), 13500) > 13500, 'a text longer than its floor plays for its own time');
});
