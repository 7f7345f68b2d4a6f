// Lint of the browser files: the page's modules see the browser, the viewer
// library and the script-level names of the contract (page/contract.js), and
// nothing else; everything else they use, they import.
import globals from 'globals';
import { CONTRACT } from './page/contract.js';

// The modules read the contract's `let` names and assign them too.
const contractScriptNames = Object.fromEntries(CONTRACT.filter((r) => r.kind === 'script')
  .map((r) => [r.name, r.declare === 'const' ? 'readonly' : 'writable']));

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
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'module',
      globals: { ...globals.browser, Velk3DViewer: 'readonly', ...contractScriptNames },
    },
    rules,
  },
  {
    files: ['*.mjs'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: globals.node },
    rules,
  },
];
