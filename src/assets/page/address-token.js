// ---- The access token, before the page's own script -------------------------------------
// A script of its own ahead of the page's: a script's stack frames name the
// address the page had when that script was compiled, so the token must be
// out of the address before the page's script is, or every error stack that
// `brixel eval` and `brixel console` show would carry it. It finds the token
// (put in the document by the server for a spent ticket, in the address,
// traded for the address's ticket, or kept by this tab from an earlier
// load), keeps it in the tab's session storage so that a reload finds it,
// hands it to the page's script in a <meta name="brixel-token"> element
// (page bridge) and takes the token and the ticket out of the address. An
// opaque origin (a sandboxed frame) has no storage and may not rewrite its
// address: there the address stays as it came.

import { TICKET_PARAM, TOKEN_PARAM, queryWithoutAccess, tokenStorageKey } from './core/access-address.js';

function _tokenMeta() {
  return document.querySelector('meta[name="brixel-token"]');
}

// Synchronous on purpose: the page's script reads the token as it starts.
// POST, so a link or a prefetch cannot spend the ticket. Refused: no token.
function _tradeTicket(ticket) {
  try {
    const xhr = new XMLHttpRequest();
    xhr.open('POST', 'ticket/exchange?' + TICKET_PARAM + '=' + encodeURIComponent(ticket), false);
    xhr.send();
    if (xhr.status !== 200) return '';
    const token = JSON.parse(xhr.responseText).token;
    return typeof token === 'string' ? token : '';
  } catch (_) {
    return '';
  }
}

function _kept(key) {
  try {
    return sessionStorage.getItem(key) || '';
  } catch (_) {
    return '';
  }
}

function _keep(key, token) {
  try {
    sessionStorage.setItem(key, token);
  } catch (_) {
    // an opaque origin has no storage: a reload there needs the address again
  }
}

function _takeTokenFromAddress() {
  const params = new URLSearchParams(location.search);
  const key = tokenStorageKey(location.pathname);
  const meta = _tokenMeta();
  const ticket = params.get(TICKET_PARAM);
  const token = (meta && meta.getAttribute('content')) || params.get(TOKEN_PARAM)
    || (ticket ? _tradeTicket(ticket) : '') || _kept(key);
  if (!token) return;
  _keep(key, token);
  if (!meta) {
    const handOver = document.createElement('meta');
    handOver.name = 'brixel-token';
    handOver.content = token;
    (document.head || document.documentElement).appendChild(handOver);
  }
  const query = queryWithoutAccess(location.search);
  if (query === location.search) return;
  try {
    history.replaceState(history.state, '', location.pathname + query + location.hash);
  } catch (_) {
    // an opaque origin may not rewrite its address
  }
}

try {
  _takeTokenFromAddress();
} catch (_) {
  // the page's script then finds no token and says which address to open
}
