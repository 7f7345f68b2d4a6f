// ---- The component map ---------------------------------------------------------------
// Component name -> { name, kind, meshes, promoted, ... }: cleared and refilled
// by the component model after every model load, read page-wide and by the
// snippets.

import { publishValue } from './window-values.js';

export const componentMap = new Map();

publishValue('componentMap', () => componentMap);
