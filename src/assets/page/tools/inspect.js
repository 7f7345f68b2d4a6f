// ---- Inspect --------------------------------------------------------------------------------
// Explains what is under the pointer: the nearest board feature gets an amber
// outline and a card of what circuit.json says about it. A click pins the card.
// This module keeps the tool and the card's element; what the card says is
// inspect-card.js's.

import { _toggleTool, _toolPick, registerCanvasTool, setActiveCanvasTool } from './canvas-tools.js';
import { disposeFeatureOutline, drawFeatureOutline, featureByName, featureTable, findNearestPcbFeature } from './feature-table.js';
import { inspectCardContent } from './inspect-card.js';
import { element } from '../core/dom.js';
import { errorText } from '../core/format.js';
import { _mark, toast } from '../core/notes.js';
import { publishValue } from '../core/window-values.js';
import { traceNets } from '../nets/mode.js';
import { _tip } from '../shell/floating.js';

const INSPECT_AMBER = [0.95, 0.75, 0.2];
const _INSPECT_PINNED_FOOT = 'Pinned. Esc or click elsewhere to unpin.';
let inspectActive = false;
let inspectCardPinned = false; // whether the card stays when the pointer leaves

publishValue('inspectCardPinned', () => inspectCardPinned, (v) => { inspectCardPinned = v; });

const _inspect = {
  card: null,
  shown: null, // the feature, a net signature, or 'board'
  subject: null, // what renderInspectCard was last given
  outline: null,
};

// ---- the card ---------------------------------------------------------------------------
function _createInspectCard() {
  const card = element('div');
  card.id = 'inspect-card';
  document.body.appendChild(card);
  _inspect.card = card;
  card.addEventListener('click', (e) => {
    if (!inspectActive) return;
    e.stopPropagation();
    if (inspectCardPinned) return;
    inspectCardPinned = true;
    card.classList.add('pinned');
    if (_inspect.subject !== null) renderInspectCard(_inspect.subject);
  });
}

function _placeInspectCard(card) {
  const cx = _tip.x;
  const cy = _tip.y;
  const W = card.offsetWidth || 320;
  const H = card.offsetHeight || 200;
  let x = cx + 14;
  if (x + W > window.innerWidth - 8) x = cx - 14 - W;
  let y = cy + 14;
  if (y + H > window.innerHeight - 8) y = window.innerHeight - 8 - H;
  y = Math.max(8, y);
  card.style.setProperty('--ins-x', Math.round(x) + 'px');
  card.style.setProperty('--ins-y', Math.round(y) + 'px');
}

export function renderInspectCard(subject) {
  const card = _inspect.card;
  const c = inspectCardContent(subject);
  const foot = inspectCardPinned ? _INSPECT_PINNED_FOOT : c.foot;
  const head = element('div', 'ic-head');
  head.append(element('span', 'ic-kind', String(c.badge)), element('span', 'ic-title', String(c.title)));
  const body = element('div', 'ic-body');
  for (const r of c.rows) {
    body.append(element('span', 'ic-k', r.k));
    if (r.muted) {
      const v = element('span', 'ic-v muted', '—');
      v.setAttribute('data-tooltip', r.why);
      body.append(v);
    } else {
      body.append(element('span', 'ic-v', r.v));
    }
  }
  card.replaceChildren(head, body);
  if (foot) card.append(element('div', 'ic-foot', foot));
  card.classList.add('visible');
  card.classList.toggle('pinned', inspectCardPinned);
  _inspect.subject = subject;
  _placeInspectCard(card);
}

// ---- tool state ------------------------------------------------------------------------
function _inspectDisposeOutline() {
  disposeFeatureOutline(_inspect.outline);
  _inspect.outline = null;
}

function _inspectHideCard() {
  _inspect.card.classList.remove('visible', 'pinned');
  _inspect.shown = null;
  _inspect.subject = null;
}

// Outline and card go together.
function _inspectDismiss() {
  _inspectDisposeOutline();
  _inspectHideCard();
}

export function _inspectClearHover() {
  if (!inspectCardPinned) _inspectDismiss();
}

function _inspectShow(key, subject) {
  if (_inspect.shown === key) {
    _placeInspectCard(_inspect.card);
    return;
  }
  _inspect.shown = key;
  renderInspectCard(subject);
}

export function _handleInspectHover(clientX, clientY) {
  if (inspectCardPinned) return;
  const hit = _toolPick(clientX, clientY);
  if (!hit) {
    _inspectDismiss();
    return;
  }
  const mesh = hit.pickedMesh;
  if (mesh._netId !== undefined && mesh._netId !== null) {
    const net = traceNets().find((n) => n.id === mesh._netId);
    if (net) {
      const kind = mesh._traceKind || 'wire';
      const sig = '__net__:' + net.id + ':' + kind;
      if (_inspect.shown !== sig) _inspectDisposeOutline();
      _inspectShow(sig, { net, kind, layer: mesh._traceLayer });
      return;
    }
  }
  const f = findNearestPcbFeature(hit.pickedPoint);
  if (f) {
    if (_inspect.shown !== f) {
      _inspectDisposeOutline();
      _inspect.outline = drawFeatureOutline(f, INSPECT_AMBER);
    }
    _inspectShow(f, f);
    return;
  }
  const bb = mesh.getBoundingInfo().boundingBox;
  const ext = bb.maximumWorld.subtract(bb.minimumWorld);
  if (ext.x > 80 && ext.y > 80 && ext.z < 10) {
    if (_inspect.shown !== 'board') _inspectDisposeOutline();
    _inspectShow('board', 'board');
    return;
  }
  _inspectDismiss();
}

export function disableInspect() {
  if (!inspectActive) return;
  inspectActive = false;
  inspectCardPinned = false;
  _mark('tb-inspect', false);
  _inspectDismiss();
}

export function toggleInspect() {
  if (!_toggleTool('inspect')) {
    toast('inspect: off');
    return;
  }
  inspectActive = true;
  inspectCardPinned = false;
  _mark('tb-inspect', true);
  toast('inspect: on — hover any feature');
}

export function _inspectHandleEsc() {
  if (!inspectActive) return false;
  disableInspect();
  setActiveCanvasTool(null);
  return true;
}

export function inspectFeature(name) {
  try {
    const pcbFeatures = featureTable();
    if (!Array.isArray(pcbFeatures) || !pcbFeatures.length) return { error: 'pcbFeatures not built yet' };
    if (!inspectActive) toggleInspect();
    _inspectDisposeOutline();
    let subject;
    let result;
    if (name === 'board') {
      subject = 'board';
      result = { ok: true, kind: 'BOARD', title: 'PCB Board' };
    } else {
      const f = featureByName(name);
      if (!f) return { error: 'feature "' + name + '" not found' };
      _inspect.outline = drawFeatureOutline(f, INSPECT_AMBER);
      subject = f;
      result = { ok: true, kind: String(f.kind).toUpperCase(), title: f.label || f.name };
    }
    _inspect.shown = subject;
    inspectCardPinned = true;
    renderInspectCard(subject);
    return result;
  } catch (err) {
    return { error: errorText(err) };
  }
}

export function inspectClear() {
  try {
    inspectCardPinned = false;
    _inspectDismiss();
  } catch (_) {
    // nothing left to clear
  }
  return { ok: true };
}

// A click in the viewer (an orbit's release too) unpins a pinned card.
function _wireInspectUnpin() {
  const wrap = document.getElementById('viewer-wrap');
  if (!wrap) return;
  wrap.addEventListener('click', () => {
    if (!inspectActive || !inspectCardPinned) return;
    inspectCardPinned = false;
    _inspectDismiss();
  });
}

export function wireInspect() {
  registerCanvasTool('inspect', { hover: _handleInspectHover, clearHover: _inspectClearHover, off: disableInspect });
  _createInspectCard();
  _wireInspectUnpin();
}
