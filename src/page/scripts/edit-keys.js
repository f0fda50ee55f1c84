(function () {
  if (window.__q7luxEditKeys) return;
  window.__q7luxEditKeys = true;
  var defaults = { undo: 'command+z', redo: 'command+shift+z', rename: 'command+r', find: 'command+f', screenshot: 'f12' };
  var tokenOf = function (e) {
    var k = String(e.key || '').toLowerCase();
    if (k === ' ') return 'space';
    if (k === 'arrowleft') return 'left';
    if (k === 'arrowright') return 'right';
    if (k === 'arrowup') return 'up';
    if (k === 'arrowdown') return 'down';
    if (k === 'escape') return '';
    return k;
  };
  var matches = function (e, text) {
    var parts = String(text || '').split('+'), cmd = false, shift = false, alt = false, key = '';
    for (var i = 0; i < parts.length; i++) {
      var p = parts[i].trim().toLowerCase();
      if (p === 'command' || p === 'ctrl' || p === 'cmd') cmd = true;
      else if (p === 'shift') shift = true;
      else if (p === 'alt') alt = true;
      else key = p;
    }
    var token = tokenOf(e);
    return token !== '' && token === key && (e.ctrlKey || e.metaKey) === cmd && e.shiftKey === shift && e.altKey === alt;
  };
  var typing = function () {
    var el = document.activeElement;
    if (!el) return false;
    var tag = String(el.tagName || '').toLowerCase();
    return tag === 'input' || tag === 'textarea' || tag === 'select' || el.isContentEditable;
  };
  window.addEventListener('keydown', function (e) {
    try {
      if (e.repeat) return;
      var map = window.__varnKeys || defaults;
      var ops = ['screenshot', 'find', 'rename', 'undo', 'redo'];
      for (var i = 0; i < ops.length; i++) {
        if (!matches(e, map[ops[i]])) continue;
        if (typing() && ops[i] !== 'find' && ops[i] !== 'screenshot') return;
        e.preventDefault();
        e.stopPropagation();
        var b = window.__JUCE__ && window.__JUCE__.backend;
        if (!b) return;
        window.__jxResult = (window.__jxResult || 0) + 1;
        b.emitEvent('__juce__invoke', { name: 'jxPush', params: [{ op: ops[i] }], resultId: window.__jxResult });
        return;
      }
    } catch (err) {}
  }, true);
})();
