// What the page's build makes of the contract's tables (page/contract.js): the
// classic script ahead of the bundled modules, the module that gathers the
// functions and objects api.js puts on window, and the names as data for the
// program's unit test, which holds the command line's snippets and the
// server's mailbox to them.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { CAMERA_PRESETS, CONTRACT, PAGE_COMMANDS, STATE_FIELDS, TOOLBAR_FLAGS } from './page/contract.js';

const pageDir = path.join(path.dirname(fileURLToPath(import.meta.url)), 'page');

export const onWindow = (row) => row.kind === 'function' || row.kind === 'object';

// Runs ahead of the bundled modules, so what it declares lives in the page's
// global scope, where evaluated code reaches it by bare name.
export function contractScript(contract = CONTRACT) {
  const lines = ["// The page's contract: the names that code outside the page reaches by bare name."];
  for (const row of contract.filter((r) => r.kind === 'script')) {
    lines.push(`${row.declare} ${row.name} = ${row.value}; // ${row.what}`);
  }
  // declared here so that each is the script's own global from the start; api.js fills them in
  const filled = contract.filter(onWindow).map((r) => r.name);
  if (filled.length) lines.push(`var ${filled.join(', ')};`);
  return lines.join('\n') + '\n';
}

// The specifier api.js imports `windowExports` from: each function and object
// row's export of its owner module, under the row's name, in table order.
export const EXPORTS_MODULE = 'page-contract:exports';

export function contractExports(contract = CONTRACT) {
  const rows = contract.filter(onWindow);
  const byOwner = new Map();
  for (const row of rows) {
    const name = row.from ? `${row.from} as ${row.name}` : row.name;
    byOwner.set(row.owner, [...(byOwner.get(row.owner) || []), name]);
  }
  // in path order: the page's modules first run in the order these imports name them
  const imports = [...byOwner].sort(([a], [b]) => (a < b ? -1 : 1))
    .map(([owner, names]) => `import { ${names.join(', ')} } from './${owner}';`);
  return [...imports, `export const windowExports = { ${rows.map((r) => r.name).join(', ')} };`, ''].join('\n');
}

// esbuild resolves EXPORTS_MODULE to contractExports(), its imports from page/.
export const contractExportsPlugin = {
  name: 'page-contract-exports',
  setup(build) {
    build.onResolve({ filter: new RegExp(`^${EXPORTS_MODULE}$`) }, () => ({ path: 'exports', namespace: 'page-contract' }));
    build.onLoad({ filter: /.*/, namespace: 'page-contract' }, () => ({ contents: contractExports(), resolveDir: pageDir, loader: 'js' }));
  },
};

// The names as JSON: every row's name and kind, every page command's type
// with its fields, the /state fields, the toolbar flags with their values
// before any toggle, and the camera presets.
export function contractData(contract = CONTRACT, commands = PAGE_COMMANDS) {
  return JSON.stringify({
    names: contract.map((r) => ({ name: r.name, kind: r.kind })),
    page_commands: commands.map((c) => ({ type: c.type, fields: c.fields })),
    state_fields: STATE_FIELDS.map((f) => f.name),
    toolbar_flags: TOOLBAR_FLAGS.map((f) => ({ name: f.name, on: f.on })),
    camera_presets: CAMERA_PRESETS.map((p) => p.name),
  }, null, 2) + '\n';
}
