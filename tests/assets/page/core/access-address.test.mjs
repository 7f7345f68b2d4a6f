import assert from 'node:assert/strict';
import test from 'node:test';
import { queryWithoutAccess } from '../../../../src/assets/page/core/access-address.js';

test('the token and the ticket leave the query; the rest stays as written', () => {
  const cases = [
    ['', ''],
    ['?', ''],
    ['?brixel_token=abc', ''],
    ['?_cb=1&brixel_token=abc', '?_cb=1'],
    ['?brixel_ticket=t&_cb=1', '?_cb=1'],
    ['?a=1&brixel_token=x&b=%20&brixel_token=y', '?a=1&b=%20'],
    ['?brixel%5Ftoken=x&c', '?c'], // the name as URLSearchParams reads it
    ['?brixel_token', ''],
    ['?brixel_tokens=x&xbrixel_token=y', '?brixel_tokens=x&xbrixel_token=y'],
    ['?a=%E0%A4%A&&b', '?a=%E0%A4%A&b'],
  ];
  for (const [search, want] of cases) assert.equal(queryWithoutAccess(search), want, search);
});
