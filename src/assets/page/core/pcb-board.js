// ---- Which pcb_board is the board ------------------------------------------------------
// A panel's circuit.json holds a pcb_board for each of its boards. Every
// reader of the page takes the same one: the first with a width, a height and
// a centre, else the first at all: the rule of the program's readers too.

import { num } from './format.js';

function _placed(board) {
  const c = board.center;
  return num(board.width) !== undefined && num(board.height) !== undefined
    && !!c && typeof c === 'object' && num(c.x) !== undefined && num(c.y) !== undefined;
}

// The board of a circuit.json element list, or null without one.
export function pcbBoardOf(elements) {
  let first = null;
  for (const e of Array.isArray(elements) ? elements : []) {
    if (!e || typeof e !== 'object' || e.type !== 'pcb_board') continue;
    if (_placed(e)) return e;
    if (!first) first = e;
  }
  return first;
}
