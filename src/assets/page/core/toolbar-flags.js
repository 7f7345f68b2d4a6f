// ---- Toolbar flags ----------------------------------------------------------------------
// The toolbar flags the server keeps in /state's toolbar_flags, each with
// its value before any toggle. The program keeps the same table
// (src/common/page_toolbar.h); the contract (contract.js) hands this one to
// the asset build, whose names the program's unit test holds to its own.

export const TOOLBAR_FLAGS = [
  { name: 'ground', on: true, what: 'the ground plane under the board' },
  { name: 'wireframe', on: false, what: 'wireframe materials' },
  { name: 'axes', on: false, what: 'the origin axes' },
];

// name -> value before any toggle
export const toolbarDefaults = () => Object.fromEntries(TOOLBAR_FLAGS.map((f) => [f.name, f.on]));
