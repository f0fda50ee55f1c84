(function () {
  if (window.top !== window || window.__jxLocationWatch) return;
  window.__jxLocationWatch = true;
  var last = '';
  var send = function () {
    try {
      var href = String(location.href || '');
      if (!href || href === last || href.indexOf('about:') === 0 || href.indexOf('tundrel://app/') === 0) return;
      var b = window.__JUCE__ && window.__JUCE__.backend;
      if (!b) return;
      window.__jxResult = (window.__jxResult || 0) + 1;
      b.emitEvent('__juce__invoke', { name: 'jxPush', params: [{ op: 'location', url: href }], resultId: window.__jxResult });
      last = href;
    } catch (e) {}
  };
  ['pushState', 'replaceState'].forEach(function (name) {
    try {
      var original = history[name];
      history[name] = function () { var r = original.apply(this, arguments); send(); return r; };
    } catch (e) {}
  });
  ['popstate', 'hashchange', 'yt-navigate-finish'].forEach(function (n) { window.addEventListener(n, send); });
  try { if (window.navigation) window.navigation.addEventListener('navigatesuccess', send); } catch (e) {}
  setInterval(send, 400);
  send();
})();
