import assert from 'node:assert/strict';
import test from 'node:test';
import { sameProjectName } from '../../../../src/assets/page/walkthrough/steps.js';

test('project names alike but for case, spaces and punctuation name one project', () => {
  const cases = [
    ['soic-blinker', 'soic-blinker', true],
    ['SOIC Blinker', 'soic-blinker', true],
    ['soic_blinker!', 'SoicBlinker', true],
    ['soic-blinker', 'soic-blinker-2', false],
    ['blinker', 'soic-blinker', false],
  ];
  for (const [a, b, same] of cases) {
    assert.equal(sameProjectName(a, b), same, `${a} / ${b}`);
    assert.equal(sameProjectName(b, a), same, `${b} / ${a}`);
  }
});
