import assert from 'node:assert/strict';
import test from 'node:test';
import { _silkscreenPolylines, _textToLines } from '../../../../src/assets/page/board/overlays.js';

// One glyph, a diagonal across its box, half a font size wide.
const ALPHABET = { lineAlphabet: { A: [{ x1: 0, y1: 0, x2: 1, y2: 1 }] }, glyphWidthRatio: 0.5, spaceWidthRatio: 0.25 };
const round = (segments) => segments.map((s) => s.map(([x, y]) => [+x.toFixed(3), +y.toFixed(3)]));

test('stroke text: alignment, spaces, mirror and rotation', () => {
  const text = (t, extra) => round(_textToLines({ text: t, font_size: 2, anchor_position: { x: 10, y: 0 }, ...extra }, ALPHABET));
  const cases = [
    ['A', {}, [[[9.5, -0.75], [11.5, 1.25]]]],
    ['A', { anchor_alignment: 'left' }, [[[10, -0.75], [12, 1.25]]]],
    ['A', { anchor_alignment: 'right' }, [[[9, -0.75], [11, 1.25]]]],
    ['A A', { anchor_alignment: 'left' }, [[[10, -0.75], [12, 1.25]], [[11.5, -0.75], [13.5, 1.25]]]],
    ['a', {}, [[[9.5, -0.75], [11.5, 1.25]]]],
    ['A', { layer: 'bottom' }, [[[10.5, -0.75], [8.5, 1.25]]]],
    ['A', { ccw_rotation: 90 }, [[[10.75, -0.5], [8.75, 1.5]]]],
    ['?', {}, []],
  ];
  for (const [t, extra, want] of cases) assert.deepEqual(text(t, extra), want, `${t} ${JSON.stringify(extra)}`);
  assert.deepEqual(_textToLines(null, ALPHABET), []);
});

test('silkscreen polylines per side: paths, circles and texts', () => {
  const out = _silkscreenPolylines([
    { type: 'pcb_silkscreen_path', route: [{ x: 0, y: 0 }, { x: 1, y: 0 }], stroke_width: 0.2 },
    { type: 'pcb_silkscreen_path', route: [{ x: 0, y: 0 }] },
    { type: 'pcb_silkscreen_circle', center: { x: 0, y: 0 }, radius: 1, layer: 'bottom' },
    { type: 'pcb_silkscreen_text', text: 'AA', font_size: 1, anchor_position: { x: 0, y: 0 } },
  ], ALPHABET);
  assert.deepEqual(out.top.map((p) => [p.pts.length, p.width]), [[2, 0.2], [2, 0.09], [2, 0.09]]);
  assert.equal(out.bottom.length, 1);
  const ring = out.bottom[0];
  assert.deepEqual([ring.pts.length, ring.width, ring.pts[0], ring.pts.at(-1)], [25, 0.066, [1, 0], [1, 0]]);
});
