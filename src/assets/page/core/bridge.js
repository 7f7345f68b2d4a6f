// ---- Page bridge ------------------------------------------------------------
// The page's side of the three channels to the preview server: jobs of the
// evaluation queue, page commands of the mailbox, and the reports (console,
// component list). Every path is relative to the page so it also works behind
// a path-prefixing proxy; fetch is looked up on each call because a static
// export replaces it.

import { TOKEN_PARAM } from './access-address.js';
import { jsonPost } from './circuit.js';
import { getComponentMap } from './component-map.js';
import { requestFrame } from './scene.js';
import { publishValue } from './window-values.js';

let _fetchFailures; // "<url>: <message>" of every bridged request that threw, from the first one
let _bridgeBanner = null;
let _bridgeBannerDismissed = false;

export function bridgeFail(url, error) {
  try {
    const message = error && error.message ? error.message : String(error);
    if (!Array.isArray(_fetchFailures)) _fetchFailures = [];
    _fetchFailures.push(String(url) + ': ' + message);
    if (_bridgeBannerDismissed) return;
    if (!_bridgeBanner) {
      const b = document.createElement('div');
      b.id = 'bridge-fail-banner';
      b.style.cssText = 'position:fixed;top:0;left:0;right:0;z-index:999999;background:#7a1414;color:#ffd;'
        + 'font:600 12px/1.4 system-ui,-apple-system,"Segoe UI",sans-serif;padding:8px 14px;'
        + 'border-bottom:2px solid #ff5252;white-space:pre-wrap;max-height:40vh;overflow:auto;cursor:pointer;';
      b.title = 'Click to dismiss. First offender is the signal — the rest are noise.';
      b.addEventListener('click', () => {
        b.remove();
        _bridgeBanner = null;
        _bridgeBannerDismissed = true;
      });
      (document.body || document.documentElement).appendChild(b);
      _bridgeBanner = b;
    }
    const failures = _fetchFailures;
    const lines = ['Rarezudad bridge offline — fetch failures (' + failures.length + '):'];
    for (const f of failures.slice(-6)) lines.push('  • ' + f);
    const origin = location.origin && location.origin !== 'null' ? location.origin : '(null)';
    lines.push('CORS missing? Origin: ' + origin + '  Path: ' + location.pathname);
    _bridgeBanner.textContent = lines.join('\n');
  } catch (_) {
    // the banner must never break the caller
  }
}

publishValue('_fetchFailures', () => _fetchFailures, (v) => { _fetchFailures = v; });

export async function bridgeFetch(url, options) {
  try {
    return await fetch(url, options);
  } catch (err) {
    bridgeFail(url, err);
    throw err;
  }
}

// ---- access token -------------------------------------------------------------
// Every request to the server but those for the page and its files needs the
// server's access token. The page's first script (address-token.js) takes it
// out of the page's address, or trades the workspace tab's ticket for it, and
// leaves it here in a <meta name="brixel-token"> element; the server puts it
// there itself for a ticket it spent on the page's load. Fetches and
// XMLHttpRequests to the server carry it as a header; only the RunFrame
// frame's address, which cannot, takes it in the query. The page's origin may
// be opaque (a sandboxed frame), so "the server" is judged by the address's
// host. A page without a valid token says, on its first refused request,
// which address to open.
const _accessToken = (() => {
  try {
    return _embeddedToken() || new URLSearchParams(location.search).get(TOKEN_PARAM) || '';
  } catch (_) {
    return '';
  }
})();

// Taken out of the document once read: nothing else in it needs the token.
function _embeddedToken() {
  const meta = document.querySelector('meta[name="brixel-token"]');
  if (!meta) return '';
  meta.remove();
  return meta.getAttribute('content') || '';
}

function _toOurServer(url) {
  try {
    const u = new URL(String(url), location.href);
    return (u.protocol === 'http:' || u.protocol === 'https:') && u.host === location.host;
  } catch (_) {
    return false;
  }
}

// The address with the token in its query, for a load that cannot carry a
// header (the RunFrame frame); a relative one stays relative.
export function withAccessToken(url) {
  if (!_accessToken || !_toOurServer(url)) return url;
  const text = String(url);
  const hash = text.indexOf('#');
  const head = hash < 0 ? text : text.slice(0, hash);
  const param = TOKEN_PARAM + '=' + encodeURIComponent(_accessToken);
  return head + (head.includes('?') ? '&' : '?') + param + (hash < 0 ? '' : text.slice(hash));
}

let _accessLineShown = false;

function _showAccessLine() {
  if (_accessLineShown || window.__BRIXEL_STATIC) return;
  _accessLineShown = true;
  _bridgeBannerDismissed = true; // this line takes the offline banner's place
  if (_bridgeBanner) {
    _bridgeBanner.remove();
    _bridgeBanner = null;
  }
  const line = document.createElement('div');
  line.id = 'access-token-line';
  line.style.cssText = 'position:fixed;top:0;left:0;right:0;z-index:999999;background:#5a3b00;color:#ffd;'
    + 'font:600 12px/1.4 system-ui,-apple-system,"Segoe UI",sans-serif;padding:8px 14px;'
    + 'border-bottom:2px solid #ffb300;';
  line.textContent = 'This page has no valid access token: open the address `brixel start` printed ('
    + location.protocol + '//' + location.host + location.pathname + '?' + TOKEN_PARAM + '=\u2026)';
  (document.body || document.documentElement).appendChild(line);
}

// Installed before anything fetches: the page's own fetches and the
// viewer library's (its model loads are XMLHttpRequests) go through it.
export function sendAccessToken() {
  const fetchWithoutToken = window.fetch;
  window.fetch = function (input, init) {
    const url = typeof Request !== 'undefined' && input instanceof Request ? input.url : input;
    if (!_toOurServer(url)) return fetchWithoutToken.call(window, input, init);
    let options = init;
    if (_accessToken) {
      const headers = new Headers((init && init.headers) || (input instanceof Request ? input.headers : undefined));
      headers.set('X-Brixel-Token', _accessToken);
      options = Object.assign({}, init, { headers });
    }
    return fetchWithoutToken.call(window, input, options).then((r) => {
      if (r.status === 403) _showAccessLine();
      return r;
    });
  };
  const open = XMLHttpRequest.prototype.open;
  const send = XMLHttpRequest.prototype.send;
  XMLHttpRequest.prototype.open = function (method, url) {
    this._brixelToServer = _toOurServer(url);
    return open.apply(this, arguments);
  };
  XMLHttpRequest.prototype.send = function () {
    if (this._brixelToServer && _accessToken) this.setRequestHeader('X-Brixel-Token', _accessToken);
    return send.apply(this, arguments);
  };
}

// ---- console forwarding ----------------------------------------------------
const _consoleBuffer = [];
let _consoleFlushTimer = null;

function _consoleArgText(a) {
  try {
    if (a !== null && (typeof a === 'object' || typeof a === 'function') && a.stack) return String(a.stack);
    if (typeof a === 'string') return a;
    let text;
    try {
      text = JSON.stringify(a);
    } catch (_) {
      text = String(a);
    }
    return text === undefined ? '' : text;
  } catch (_) {
    return '';
  }
}

function _forwardConsole(level, args) {
  try {
    _consoleBuffer.push({ level, text: Array.from(args, _consoleArgText).join(' ') });
    if (!_consoleFlushTimer) _consoleFlushTimer = setTimeout(_flushConsole, 500);
  } catch (_) {
    // forwarding never logs, so a failing post cannot loop
  }
}

function _flushConsole() {
  _consoleFlushTimer = null;
  if (!_consoleBuffer.length) return;
  const messages = _consoleBuffer.splice(0, _consoleBuffer.length);
  bridgeFetch('console', jsonPost({ messages })).catch(() => {});
}

export function forwardConsole() {
  for (const [method, level] of [['log', 'log'], ['info', 'log'], ['warn', 'warn'], ['error', 'error']]) {
    const original = console[method];
    console[method] = function (...args) {
      _forwardConsole(level, args);
      return original.apply(console, args);
    };
  }
  window.addEventListener('error', (e) => {
    _forwardConsole('error', [e.message + ' @ ' + e.filename + ':' + e.lineno + ':' + e.colno, e.error]);
  });
  window.addEventListener('unhandledrejection', (e) => {
    _forwardConsole('error', ['unhandledrejection:', e.reason]);
  });
}

// ---- evaluation runner ---------------------------------------------------------
const _AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;

function _plainText(value) {
  try {
    return String(value);
  } catch (_) {
    return Object.prototype.toString.call(value);
  }
}

// What a job result becomes on the wire: plain JSON, or its string form.
function _jsonSafe(value) {
  if (value === undefined || value === null) return null;
  try {
    const text = JSON.stringify(value);
    if (text === undefined) return _plainText(value);
    return JSON.parse(text);
  } catch (_) {
    return _plainText(value);
  }
}

function _errorResult(err) {
  const hasMessage = err !== null && typeof err === 'object' && 'message' in err;
  const out = { error: hasMessage ? _plainText(err.message) : _plainText(err) };
  if (err !== null && typeof err === 'object' && err.stack) out.stack = _plainText(err.stack);
  return out;
}

async function _runEvalJob(job) {
  let result;
  try {
    const fn = new _AsyncFunction(job.code);
    result = await fn();
    if (result !== null && typeof result === 'object' && 'then' in result) result = await result;
  } catch (err) {
    result = _errorResult(err);
  }
  requestFrame(); // a snippet may change anything in the scene
  await bridgeFetch('eval/' + job.id + '/result', jsonPost({ result: _jsonSafe(result) }));
}

async function _pollEval() {
  try {
    const r = await bridgeFetch('eval/pending');
    if (r.status === 204 || !r.ok) return;
    const job = await r.json();
    if (!job || job.id === undefined || job.id === null) return;
    await _runEvalJob(job);
  } catch (_) {
    // the client runs into its own time-out
  }
}

export function startEvalRunner() {
  setInterval(_pollEval, 500);
}

// ---- the page's own toolbar and visibility changes -------------------------------------
// They go to the routes the command line uses and come back through the
// mailbox. A read of the server's state that was under way when one went
// out may predate it; the count lets the reader tell (page-commands.js).
let _pageChanges = 0;

export function postPageChange(path, body) {
  _pageChanges++;
  return fetch(path, jsonPost(body));
}

export function pageChangeCount() {
  return _pageChanges;
}

// ---- component list report ---------------------------------------------------------
export function postComponentList() {
  try {
    const components = [];
    for (const [name, entry] of getComponentMap()) components.push({ name, kind: entry && entry.kind ? entry.kind : 'misc' });
    fetch('api/components', jsonPost({ components })).catch(() => {});
  } catch (_) {
    // a lost report is not retried
  }
}
