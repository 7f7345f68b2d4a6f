// ---- The access token in the page's address ---------------------------------------------
// `brixel start` prints the page's address with the access token in it, and
// the workspace tab's address holds a single-use ticket instead. Both leave
// the address once the page has the token (address-token.js).

export const TOKEN_PARAM = 'brixel_token';
export const TICKET_PARAM = 'brixel_ticket';

function _paramName(piece) {
  const name = piece.split('=')[0];
  try {
    return decodeURIComponent(name.replace(/\+/g, ' '));
  } catch (_) {
    return name;
  }
}

// The query without the token and ticket parameters, the others as they
// were written; "" when none is left.
export function queryWithoutAccess(search) {
  const kept = String(search || '').replace(/^\?/, '').split('&')
    .filter((piece) => piece && ![TOKEN_PARAM, TICKET_PARAM].includes(_paramName(piece)));
  return kept.length ? '?' + kept.join('&') : '';
}

// Where the tab keeps the token for a reload: one entry a page path, since
// a workspace proxy serves several servers' pages from one origin.
export function tokenStorageKey(pathname) {
  return 'brixel.token:' + pathname;
}
