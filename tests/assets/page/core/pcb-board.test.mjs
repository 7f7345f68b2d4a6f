import assert from 'node:assert/strict';
import test from 'node:test';
import { pcbBoardOf } from '../../../../src/assets/page/core/pcb-board.js';
import { _buildInspectIndex } from '../../../../src/assets/page/tools/feature-table.js';

const board = (id, extra) => ({ type: 'pcb_board', pcb_board_id: id, ...extra });
const sized = (id, x = 0) => board(id, { width: 30, height: 20, center: { x, y: 0 } });

test('the board of an element list: the first with a size and a centre, else the first', () => {
  const part = { type: 'pcb_component', pcb_component_id: 'c0', center: { x: 0, y: 0 }, width: 1, height: 1 };
  const cases = [
    ['one board', [part, sized('b0')], 'b0'],
    ['a panel of two boards: the first', [sized('b0', -20), part, sized('b1', 20), { type: 'pcb_panel', width: 100, height: 60 }], 'b0'],
    ['a board without a size gives way to one with', [board('b0', { center: { x: 0, y: 0 } }), sized('b1')], 'b1'],
    ['a size without a centre gives way too', [board('b0', { width: 30, height: 20 }), sized('b1')], 'b1'],
    ['a size that is no number is no size', [board('b0', { width: '30mm', height: 20, center: { x: 0, y: 0 } }), sized('b1')], 'b1'],
    ['no board with a size: the first board', [part, board('b0', { outline: [] }), board('b1', { center: {} })], 'b0'],
    ['no board', [part], null],
    ['junk around the board', [null, 3, 'pcb_board', [], sized('b0')], 'b0'],
  ];
  for (const [what, elements, want] of cases) {
    const found = pcbBoardOf(elements);
    assert.equal(found ? found.pcb_board_id : null, want, what);
  }
  assert.equal(pcbBoardOf(null), null);
  assert.equal(pcbBoardOf({ type: 'pcb_board' }), null);
});

test('Inspect\'s board card reads the same board', () => {
  const panel = [sized('b0', -20), sized('b1', 20)];
  assert.equal(_buildInspectIndex(panel).board, panel[0]);
  assert.equal(_buildInspectIndex([]).board, null);
});
