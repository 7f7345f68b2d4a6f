import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import { fileURLToPath } from 'node:url';

const PAGE = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../src/assets/page');
const contract = fs.readFileSync(path.join(PAGE, 'contract.js'), 'utf8');
const [stateText, filledText] = contract.split('put on window by page/api.js');
const declared = (text) => [...text.matchAll(/^(?:const|let|var) (\w+)/gm)].map((m) => m[1]);

test('every function and object the contract names is on window after api.js ran', async () => {
  const filled = declared(filledText);
  globalThis.window = {};
  try {
    await import(path.join(PAGE, 'api.js'));
    assert.deepEqual(Object.keys(globalThis.window).sort(), [...filled].sort());
    const missing = filled.filter((n) => globalThis.window[n] === undefined);
    assert.deepEqual(missing, []);
  } finally {
    delete globalThis.window;
  }
});

test('the shared state is declared once, in the contract', () => {
  const state = new Set(declared(stateText));
  const modules = fs.readdirSync(PAGE, { recursive: true }).filter((f) => f.endsWith('.js') && f !== 'contract.js');
  const shadowed = [];
  for (const file of modules) {
    const text = fs.readFileSync(path.join(PAGE, file), 'utf8');
    for (const m of text.matchAll(/^(?:export )?(?:const|let|var|function|async function) (\w+)/gm)) {
      if (state.has(m[1])) shadowed.push(`${file}: ${m[1]}`);
    }
  }
  assert.deepEqual(shadowed, []);
  // each line of the contract says what its name is
  const bare = contract.split('\n').filter((l) => /^(?:const|let|var) \w+/.test(l) && !l.includes('//'));
  assert.deepEqual(bare, []);
});
