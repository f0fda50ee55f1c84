// Runs in the edit keys' own script world (the page cannot reach it), where window.__jxKeys is the
// page host's channel to the program. Only a key the user pressed counts: a page can dispatch key
// events of its own, never trusted ones.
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
      if (!e.isTrusted || e.repeat) return;
      var map = window.__varnKeys || defaults;
      var ops = ['screenshot', 'find', 'rename', 'undo', 'redo'];
      for (var i = 0; i < ops.length; i++) {
        if (!matches(e, map[ops[i]])) continue;
        if (typing() && ops[i] !== 'find' && ops[i] !== 'screenshot') return;
        e.preventDefault();
        e.stopPropagation();
        if (window.__jxKeys) window.__jxKeys.send(ops[i]);
        return;
      }
    } catch (err) {}
  }, true);
})();
