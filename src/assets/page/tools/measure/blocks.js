// ---- Measure: selection blocks -------------------------------------------------------------
// The HUD's block of each selection: what was picked and its sizes and place,
// folded by its head; its × hands the selection to `onRemove`.

import { element } from '../../core/dom.js';
import { _mbEl, fmt, measureSelections } from './state.js';

function _selTypeLine(s) {
  const f = s.feature;
  switch (s.type) {
    case 'edge': return 'Edge selected';
    case 'body': return 'Body selected';
    case 'pad': return 'Pad · ' + f.label;
    case 'hole': return 'Hole · ' + f.label;
    case 'chip': return 'Chip · ' + f.label;
    case 'board_edge': return 'Board edge · ' + f.label;
    default: return 'Point selected';
  }
}

function _selRows(s) {
  const f = s.feature;
  const rows = [];
  if (s.type === 'edge' && typeof s.length === 'number') rows.push(['Length', fmt(s.length)]);
  else if (s.type === 'body') rows.push(['Width', fmt(s.bboxX)], ['Depth', fmt(s.bboxY)], ['Height', fmt(s.bboxZ)]);
  else if (s.type === 'pad') rows.push(['Width', fmt(f.w)], ['Height', fmt(f.h)], ['Layer', f.layer || 'top']);
  else if (s.type === 'hole') rows.push(['Outer Ø', fmt(f.diameter)], ['Drill Ø', fmt(f.drillDiameter)]);
  else if (s.type === 'chip') rows.push(['Name', f.name], ['Width', fmt(f.w)], ['Height', fmt(f.h)]);
  if (s.type === 'board_edge') {
    rows.push(['Length', fmt(f.length)]);
    const { a, b } = f;
    if (Math.abs(b.x - a.x) > Math.abs(b.y - a.y)) {
      rows.push(['Span', 'X: ' + fmt(Math.min(a.x, b.x)) + ' → ' + fmt(Math.max(a.x, b.x))], ['At Y', fmt(f.y)]);
    } else {
      rows.push(['Span', 'Y: ' + fmt(Math.min(a.y, b.y)) + ' → ' + fmt(Math.max(a.y, b.y))], ['At X', fmt(f.x)]);
    }
    return rows;
  }
  rows.push(['X', fmt(s.pos.x)], ['Y', fmt(s.pos.y)], ['Z', fmt(s.pos.z)]);
  return rows;
}

export function renderSelectionBlocks(onRemove) {
  const host = _mbEl('mb-selections');
  if (!host) return;
  host.textContent = '';
  measureSelections.forEach((s, i) => {
    const block = element('div', 'mb-sel');
    const head = element('div', 'mb-sel-head');
    head.append(element('span', 'mb-caret', '▾'), element('span', 'mb-sel-title', 'Selection ' + (i + 1)));
    const remove = element('span', 'mb-sel-remove', '×');
    remove.title = 'Remove this selection';
    remove.addEventListener('click', (e) => {
      e.stopPropagation();
      onRemove(s);
    });
    head.appendChild(remove);
    head.addEventListener('click', () => block.classList.toggle('collapsed'));
    block.appendChild(head);
    block.appendChild(element('div', 'mb-sel-type', _selTypeLine(s)));
    const rows = element('div', 'mb-sel-rows');
    for (const [k, v] of _selRows(s)) rows.append(element('span', 'mb-k', k), element('span', 'mb-v', v));
    block.appendChild(rows);
    host.appendChild(block);
  });
}
