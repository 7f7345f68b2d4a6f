import assert from 'node:assert/strict';
import test from 'node:test';
import { tooltipPlacement } from '../../../../src/assets/page/shell/floating.js';
import { shortHomePath } from '../../../../src/assets/page/shell/header.js';

test('tooltip placement: beside the pointer, inside the region, off the trigger', () => {
  const region = { left: 0, top: 0, right: 1000, bottom: 600 };
  const cases = [
    [[100, 100, 200, 50, region, null], { x: 114, y: 114 }],
    [[950, 100, 200, 50, region, null], { x: 736, y: 114 }],
    [[100, 580, 200, 50, region, null], { x: 114, y: 516 }],
    [[100, 100, 200, 50, region, { left: 90, top: 90, right: 400, bottom: 200 }], { x: 114, y: 36 }],
    [[300, 300, 200, 50, region, { left: 280, top: 280, right: 700, bottom: 420 }], { x: 314, y: 314 }], // covered everywhere: the first place,
  ];
  for (const [args, want] of cases) assert.deepEqual(tooltipPlacement(...args), want, JSON.stringify(args.slice(0, 4)));
});

test('home folders shown as ~', () => {
  assert.deepEqual(['/home/alice/boards/x', '/home/alice', '/srv/boards/x', '/home2/x'].map(shortHomePath),
    ['~/boards/x', '~', '/srv/boards/x', '/home2/x']);
});
