// ---- Camera presets ---------------------------------------------------------------------
// The named camera poses of `view` and the mailbox's set_view, in radians.
// The program keeps their names after "home" (src/common/page_toolbar.h);
// the contract (contract.js) hands this table to the asset build, whose
// names the program's unit test holds to its own.

export const CAMERA_PRESETS = [
  { name: 'front', alpha: Math.PI / 2, beta: Math.PI / 2 },
  { name: 'back', alpha: -Math.PI / 2, beta: Math.PI / 2 },
  { name: 'left', alpha: Math.PI, beta: Math.PI / 2 },
  { name: 'right', alpha: 0, beta: Math.PI / 2 },
  { name: 'top', alpha: Math.PI / 2, beta: 0.01 },
  { name: 'bottom', alpha: Math.PI / 2, beta: Math.PI - 0.01 },
  { name: 'isometric', alpha: Math.PI / 4, beta: Math.PI / 3 },
  { name: 'iso', alpha: Math.PI / 4, beta: Math.PI / 3 },
];
