import assert from 'node:assert/strict';
import { test } from 'node:test';
import { brixel } from '../helpers/run.mjs';

test('the binary runs and refuses an empty command line with status 2', async () => {
  const r = await brixel([]);
  assert.equal(r.status, 2);
  assert.equal(r.stdout, '');
});
