// Lint of the browser files: the page's modules see the browser, the viewer
// library and the state that page/contract.js shares with them, and nothing
// else; everything else they use, they import.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import globals from 'globals';

const here = path.dirname(fileURLToPath(import.meta.url));

// The contract's shared state: its declarations above the list that
// page/api.js fills in. The modules read and assign these names.
function contractState() {
  const text = fs.readFileSync(path.join(here, 'page', 'contract.js'), 'utf8');
  const state = text.split('put on window by page/api.js')[0];
  const names = {};
  for (const m of state.matchAll(/^(?:const|let|var) (\w+)/gm)) names[m[1]] = 'writable';
  return names;
}

const rules = {
  'no-undef': 'error',
  'no-import-assign': 'error',
  'no-redeclare': 'error',
  'no-dupe-keys': 'error',
  'no-unused-vars': ['error', { args: 'none', caughtErrors: 'none', varsIgnorePattern: '^_$' }],
};

export default [
  {
    files: ['page/**/*.js'],
    ignores: ['page/contract.js'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'module',
      globals: { ...globals.browser, Velk3DViewer: 'readonly', ...contractState() },
    },
    rules,
  },
  {
    files: ['page/contract.js'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'script', globals: globals.browser },
    rules: { ...rules, 'no-unused-vars': 'off' },
  },
  {
    files: ['*.mjs'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: globals.node },
    rules,
  },
];
