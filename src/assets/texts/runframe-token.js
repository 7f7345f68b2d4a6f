// Put first into RunFrame's start page by the preview server, which fills in
// its access token: RunFrame's own requests to the server carry it (a header
// on fetch and XMLHttpRequest, the query on event streams and on addresses
// that scripts give to elements). Requests to other hosts go untouched. The
// frame's origin may be opaque, so "ours" is judged by the address's host.
(function () {
  var token = '__BRIXEL_TOKEN__';
  var HEADER = 'X-Brixel-Token';

  function ours(url) {
    try {
      var u = new URL(String(url), location.href);
      return (u.protocol === 'http:' || u.protocol === 'https:') && u.host === location.host;
    } catch (_) {
      return false;
    }
  }

  function withToken(url) {
    if (!ours(url)) return url;
    var u = new URL(String(url), location.href);
    u.searchParams.set('brixel_token', token);
    return u.href;
  }

  var nativeFetch = window.fetch;
  if (nativeFetch) {
    window.fetch = function (input, init) {
      var url = typeof Request !== 'undefined' && input instanceof Request ? input.url : input;
      if (!ours(url)) return nativeFetch.call(window, input, init);
      var headers = new Headers((init && init.headers) || (input instanceof Request ? input.headers : undefined));
      headers.set(HEADER, token);
      return nativeFetch.call(window, input, Object.assign({}, init, { headers: headers }));
    };
  }

  var open = XMLHttpRequest.prototype.open;
  var send = XMLHttpRequest.prototype.send;
  XMLHttpRequest.prototype.open = function (method, url) {
    this.__brixelOurs = ours(url);
    return open.apply(this, arguments);
  };
  XMLHttpRequest.prototype.send = function () {
    if (this.__brixelOurs) this.setRequestHeader(HEADER, token);
    return send.apply(this, arguments);
  };

  if (window.EventSource) {
    var NativeEventSource = window.EventSource;
    var TokenEventSource = function (url, options) {
      return new NativeEventSource(withToken(url), options);
    };
    TokenEventSource.prototype = NativeEventSource.prototype;
    window.EventSource = TokenEventSource;
  }

  // Addresses given to elements by script: script, image, style sheet,
  // frame and media loads cannot carry a header.
  var LOADS = [
    [window.HTMLScriptElement, 'src'],
    [window.HTMLImageElement, 'src'],
    [window.HTMLLinkElement, 'href'],
    [window.HTMLIFrameElement, 'src'],
    [window.HTMLMediaElement, 'src'],
    [window.HTMLSourceElement, 'src'],
  ].filter(function (pair) { return pair[0]; });
  LOADS.forEach(function (pair) {
    var proto = pair[0].prototype;
    var desc = Object.getOwnPropertyDescriptor(proto, pair[1]);
    if (!desc || !desc.set) return;
    Object.defineProperty(proto, pair[1], {
      configurable: true,
      enumerable: desc.enumerable,
      get: desc.get,
      set: function (value) { desc.set.call(this, withToken(value)); },
    });
  });
  var setAttribute = Element.prototype.setAttribute;
  Element.prototype.setAttribute = function (name, value) {
    var n = String(name).toLowerCase();
    for (var i = 0; i < LOADS.length; i++) {
      if (this instanceof LOADS[i][0] && n === LOADS[i][1]) {
        value = withToken(value);
        break;
      }
    }
    return setAttribute.call(this, name, value);
  };
})();
