import assert from 'node:assert/strict';
import test from 'node:test';
import { _buildInspectIndex, _featuresFromCircuit, nearestFeature } from '../../../../src/assets/page/tools/feature-table.js';

const CIRCUIT = [
  { type: 'pcb_board', width: 10, height: 6, center: { x: 1, y: 0 } },
  { type: 'source_component', source_component_id: 'sc1', name: 'U1' },
  { type: 'pcb_component', pcb_component_id: 'pc1', source_component_id: 'sc1', center: { x: 2, y: 1 }, width: 4, height: 3, rotation: 90 },
  { type: 'pcb_smtpad', pcb_smtpad_id: 'pad1', pcb_component_id: 'pc1', x: 2.5, y: 1, width: 0.6, height: 0.4, port_hints: ['3'] },
  { type: 'pcb_smtpad', pcb_smtpad_id: 'pad2', x: -3, y: -2, shape: 'circle', radius: 0.5, layer: 'bottom' },
  { type: 'pcb_plated_hole', pcb_plated_hole_id: 'h1', x: -2, y: 2, outer_diameter: 1.2, hole_diameter: 0.7 },
  { type: 'pcb_via', pcb_via_id: 'v1', x: 4, y: -2 },
  { type: 'pcb_silkscreen_text', pcb_silkscreen_text_id: 't1', pcb_component_id: 'pc1', text: 'U1', font_size: 1, anchor_position: { x: 2, y: 3 } },
  { type: 'source_port', source_port_id: 'sp1', source_component_id: 'sc1' },
];

test('the feature table of a circuit: kinds, owners, labels and board edges', () => {
  const ix = _buildInspectIndex(CIRCUIT);
  assert.equal(ix.pcbComponentCount, 1);
  assert.deepEqual(ix.portsByPcbComponent.get('pc1').map((p) => p.source_port_id), ['sp1']);
  const rows = _featuresFromCircuit(CIRCUIT, ix).map((f) => [f.kind, f.label, f.x, f.y, f.w ?? f.diameter ?? f.length]);
  assert.deepEqual(rows, [
    ['board_edge', 'board bottom', 1, -3, 10],
    ['board_edge', 'board right', 6, 0, 6],
    ['board_edge', 'board top', 1, 3, 10],
    ['board_edge', 'board left', -4, 0, 6],
    ['chip', 'U1', 2, 1, 4],
    ['pad', 'U1.3', 2.5, 1, 0.6],
    ['pad', 'board', -3, -2, 1],
    ['hole', 'hole', -2, 2, 1.2],
    ['via', 'via', 4, -2, 0.6],
    ['silk', '"U1"', 2, 3, 1.4],
  ]);
});

test('the nearest feature: within its tolerance, small ones before large ones', () => {
  const features = _featuresFromCircuit(CIRCUIT, _buildInspectIndex(CIRCUIT));
  const at = (x, y) => {
    const f = nearestFeature(features, x, y);
    return f && f.label;
  };
  const cases = [
    [2.5, 1, 'U1.3'], // the pad on the chip, not the chip
    [1, 1.5, 'U1'],
    [-2, 2.4, 'hole'],
    [4.1, -2.1, 'via'],
    [-3, -2.2, 'board'],
    [1, -3.5, 'board bottom'],
    [40, 40, null],
  ];
  for (const [x, y, label] of cases) assert.equal(at(x, y), label, `${x},${y}`);
});
