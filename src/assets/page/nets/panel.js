// ---- Nets panel -----------------------------------------------------------------------------
// The floating NETS panel: its list of nets by group, the toolbar button
// that opens it with the mode, the auto-glow that selects the top-ranked net
// on opening, and the window functions of the `net` command.

import { NET_GROUPS, _netFind, _traceRanked } from './circuit-nets.js';
import { _nets, disableTraceMode, enableTraceMode, netMeshes, refreshTraceMode, selectNet, setNetsPanelHooks, traceModeEnabling,
  traceNets } from './mode.js';
import { onCircuitChanged } from '../core/circuit.js';
import { element } from '../core/dom.js';
import { errorText } from '../core/format.js';
import { _mark } from '../core/notes.js';
import { walkthroughActive } from '../core/walkthrough-flag.js';
import { onPanelAction, wireFloatingPanel } from '../shell/floating.js';
import { onModelLoaded } from '../viewer/host.js';

let _autoGlow = true; // select the top-ranked net whenever the panel opens

function _traceRenderList() {
  const list = document.getElementById('trace-list');
  if (!list) return;
  list.replaceChildren();
  for (const [group, label] of NET_GROUPS) {
    const nets = traceNets().filter((n) => n.group === group);
    if (!nets.length) continue;
    const header = element('div', 'co-group');
    header.dataset.netGroup = group;
    const caret = element('span', 'co-caret', '▾');
    const name = element('span', 'co-group-name', label);
    const count = element('span', 'co-group-count', String(nets.length));
    const dot = element('span', 'co-group-eye', '●');
    dot.setAttribute('data-tooltip', 'Select the first ' + label.toLowerCase() + ' net\nHighlights its copper and flies the camera to it.');
    header.append(caret, name, count, dot);
    const rows = nets.map((net) => {
      const row = element('div', 'co-row');
      row.dataset.netId = net.id;
      row.dataset.netGroup = net.group;
      row.append(element('span', 'co-name', net.name), element('span', 'net-port-count', net.portRefs.length + 'p'));
      row.setAttribute('data-tooltip', net.portRefs.length ? net.portRefs.join(' • ') : net.name);
      if (_nets.selected !== null && net.id === _nets.selected) row.classList.add('selected');
      row.addEventListener('click', () => selectNet(net.id));
      return row;
    });
    const toggle = () => {
      const collapsed = header.classList.toggle('collapsed');
      for (const row of rows) row.style.display = collapsed ? 'none' : '';
    };
    caret.addEventListener('click', toggle);
    name.addEventListener('click', toggle);
    dot.addEventListener('click', () => selectNet(nets[0].id));
    list.append(header, ...rows);
  }
}

function _markSelectedRow(id) {
  for (const row of document.querySelectorAll('#trace-list .co-row')) {
    row.classList.toggle('selected', id !== null && row.dataset.netId === String(id));
  }
}

function _clearList() {
  const list = document.getElementById('trace-list');
  if (list) list.replaceChildren();
}

// The nets once the mode has built them (with their copper, or the list
// alone): at once when an enable is under way, so the answer goes out before
// the copper of a big board is drawn, else after up to 30 waits of 100 ms.
async function _builtNets(copper = true) {
  const enabling = traceModeEnabling({ copper });
  if (enabling) await enabling.catch(() => {});
  for (let i = 0; i < 30 && !traceNets().length; i++) await new Promise((r) => setTimeout(r, 100));
  return traceNets();
}

// A net chosen while the mode was coming on (a command, a walkthrough step)
// stays chosen.
async function _traceAutoSelect() {
  if (!_autoGlow) return;
  const nets = await _builtNets();
  if (!_autoGlow || !_nets.active || !nets.length || _nets.selected !== null) return;
  selectNet(_traceRanked(nets)[0].id);
}

function _traceShowPanel(show) {
  const panel = document.getElementById('trace-overlay');
  if (panel) panel.style.display = show && !walkthroughActive() ? 'flex' : 'none';
  _mark('tb-trace', show);
  if (show) enableTraceMode().then(() => _traceAutoSelect()).catch((err) => console.warn('[nets] could not enable:', err));
  else disableTraceMode();
}

export function _velkNetsOff() {
  try {
    _traceShowPanel(false);
  } catch (_) {
    // the walkthrough ends either way
  }
}

export function wireNetsPanel() {
  setNetsPanelHooks({ built: _traceRenderList, selected: _markSelectedRow, off: _clearList });
  // an open panel shows the nets of each new build
  onModelLoaded(refreshTraceMode);
  onCircuitChanged(refreshTraceMode);
  const panel = document.getElementById('trace-overlay');
  const header = document.getElementById('trace-header');
  if (!panel || !header) return;
  const toggleCollapsed = wireFloatingPanel(panel, header);
  const on = onPanelAction;
  on('tb-trace', () => _traceShowPanel(panel.style.display === 'none'));
  on('trace-hide', () => _traceShowPanel(false));
  on('trace-collapse', toggleCollapsed);
  on('trace-clear', () => selectNet(null));
  on('trace-glow', (el) => {
    _autoGlow = !_autoGlow;
    el.classList.toggle('active', _autoGlow);
    if (!_autoGlow) selectNet(null);
    else if (_nets.selected === null) _traceAutoSelect();
  });
}

// ---- the net command's window functions -------------------------------------------------
// Each answers a plain object and never throws. The panel opens as its
// button opens it; the answer waits for the nets it builds.
async function _openForCommand(missing, copper = true) {
  const btn = document.getElementById('tb-trace');
  const panel = document.getElementById('trace-overlay');
  if (!btn || !panel) return { error: missing };
  if (panel.style.display === 'none') btn.click();
  return { nets: await _builtNets(copper) };
}

async function _answer(work) {
  try {
    return await work();
  } catch (err) {
    return { error: errorText(err) };
  }
}

// () -> { count, nets: [{ id, name, group, ports, traces }] }
export function listNets() {
  return _answer(async () => {
    const open = await _openForCommand('trace panel UI not present in shell', false);
    if (open.error) return open;
    const nets = open.nets.map((n) => ({ id: n.id, name: n.name, group: n.group, ports: n.portRefs, traces: (n.pcbTraceIds || []).length }));
    return { count: nets.length, nets };
  });
}

// () -> { on, nets: how many }
export function showNets() {
  return _answer(async () => {
    const open = await _openForCommand('trace panel UI missing', false);
    return open.error ? open : { on: true, nets: open.nets.length };
  });
}

// () -> { off }: closes the panel and its mode when open.
export function hideNets() {
  try {
    const panel = document.getElementById('trace-overlay');
    if (!panel) return { error: 'trace panel UI missing' };
    if (panel.style.display !== 'none') {
      const btn = document.getElementById('tb-trace');
      if (btn) btn.click();
    }
    return { off: true };
  } catch (err) {
    return { error: errorText(err) };
  }
}

// (name) -> { selected, group, ports, meshes, wires, vias }: the first net of
// that name, that name in capitals, or that id, the design's names first;
// else { error, available }.
export function selectNetNamed(want) {
  return _answer(async () => {
    const open = await _openForCommand('trace panel UI missing');
    if (open.error) return open;
    const wanted = String(want);
    const upper = wanted.toUpperCase();
    const net = _netFind(open.nets, (n) => n.name === wanted || String(n.name).toUpperCase() === upper || n.id === wanted);
    if (!net) return { error: 'no net named "' + wanted + '"', available: open.nets.map((n) => n.name) };
    selectNet(net.id);
    const meshes = netMeshes(net.id);
    const vias = meshes.filter((m) => m && m._traceKind === 'via').length;
    return { selected: net.name, group: net.group, ports: net.portRefs, meshes: meshes.length, wires: meshes.length - vias, vias };
  });
}
