// ---- Measure: state ------------------------------------------------------------------------
// What every part of Measure reads: its settings, its selections, the meshes
// and observers it keeps between frames, lengths in the HUD's units and the
// HUD's elements.

import { formatLength, formatSignedLength } from '../../core/format.js';
import { publishValue } from '../../core/window-values.js';

export const measureSettings = {
  active: false,
  filter: 'smart', // what a click picks: "smart", "point", "edge" or "body"
  precision: 3, // decimals of every length shown
  secondary: 'mil', // the second unit: "none", "in" or "mil"
  showSnap: false, // the snap dots around the pointer
};

publishValue('measureFilter', () => measureSettings.filter, (v) => { measureSettings.filter = v; });
publishValue('measurePrecision', () => measureSettings.precision, (v) => { measureSettings.precision = v; });
publishValue('measureSecondary', () => measureSettings.secondary, (v) => { measureSettings.secondary = v; });

export const measureSelections = [];
export const MEASURE_COLOURS = [[0.5, 0.83, 0.78], [0.94, 0.38, 0.17]];
export const MEASURE_HOVER = [0.5, 0.95, 0.9];
export const _measure = {
  hoverFeature: null,
  hoverOutline: null,
  preview: null,
  hoverEdge: null,
  hoverEdgeMesh: null,
  tinted: null,
  snapDots: null,
  results: [],
  labelObserver: null,
  identity: null,
};

// Lengths in the HUD's current precision and second unit.
export function fmt(mm) {
  return formatLength(mm, measureSettings.precision, measureSettings.secondary);
}

export function fmtSigned(mm) {
  return formatSignedLength(mm, measureSettings.precision, measureSettings.secondary);
}

export function _mbEl(id) {
  return document.getElementById(id);
}
