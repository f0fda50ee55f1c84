window.__q7luxApplyCrop = function (value) {
  var n = value | 0;
  if (n < 0) n = 0;
  if (n > 720) n = 720;
  var body = document.body;
  if (!body) return;
  window.__q7luxCropApplying = true;
  try {
    if (n > 0) {
      body.style.setProperty('transform', 'translateY(-' + n + 'px)', 'important');
      body.style.setProperty('transform-origin', '0 0', 'important');
    } else {
      body.style.removeProperty('transform');
      body.style.removeProperty('transform-origin');
    }
    var pins = window.__q7luxPins || [];
    for (var i = 0; i < pins.length; i++) {
      try { pins[i].style.removeProperty('translate'); pins[i].removeAttribute('data-q7lux-pin'); } catch (e) {}
    }
    window.__q7luxPins = [];
    if (n > 0) {
      var vh = window.innerHeight || 0, vw = window.innerWidth || 0;
      var pinnedAncestor = function (el) {
        var p = el.parentNode;
        while (p) {
          if (p.nodeType === 1 && p.getAttribute && p.getAttribute('data-q7lux-pin') === '1') return true;
          p = p.parentNode || p.host || null;
        }
        return false;
      };
      var consider = function (el) {
        if (el === body || pinnedAncestor(el)) return;
        var cs = getComputedStyle(el);
        if (cs.position !== 'fixed' && cs.position !== 'sticky') return;
        if (cs.display === 'none' || cs.visibility === 'hidden') return;
        var r = el.getBoundingClientRect();
        if (r.width < 64 || r.height < 20 || r.height > vh / 2) return;
        if (r.bottom <= 0 || r.top >= vh || r.right <= 0 || r.left >= vw) return;
        var top = cs.top, bottom = cs.bottom, pin = false;
        if (bottom !== 'auto' && top === 'auto') pin = true;
        else if (bottom === 'auto' && top !== 'auto' && parseFloat(top) > vh * 0.55) pin = true;
        else if (cs.position === 'fixed' && r.width >= vw * 0.45) {
          var gap = vh - r.bottom;
          if (gap >= n - 30 && gap <= n + 40 && r.top > vh * 0.4) pin = true;
        }
        if (pin) {
          el.style.setProperty('translate', '0 ' + n + 'px', 'important');
          el.setAttribute('data-q7lux-pin', '1');
          window.__q7luxPins.push(el);
        }
      };
      var walk = function (root) {
        var kids = root.children || [];
        for (var k = 0; k < kids.length; k++) {
          consider(kids[k]);
          if (kids[k].shadowRoot) walk(kids[k].shadowRoot);
          walk(kids[k]);
        }
      };
      walk(body);
    }
    window.__q7luxCropPx = n;
    if (n > 0 && !window.__q7luxCropWatch) {
      window.__q7luxCropWatch = true;
      var timer = 0;
      var again = function () {
        if (window.__q7luxCropApplying || timer) return;
        timer = setTimeout(function () { timer = 0; window.__q7luxApplyCrop(window.__q7luxCropPx || 0); }, 80);
      };
      try {
        window.__q7luxCropObs = new MutationObserver(again);
        window.__q7luxCropObs.observe(body, { childList: true, subtree: true });
      } catch (e) {}
      window.addEventListener('resize', again);
    }
  } catch (e) {}
  window.__q7luxCropApplying = false;
};
(function () {
  try {
    if (window.top !== window) return;
    var href = String(location.href);
    if (href.indexOf('about:') === 0 || href.indexOf('tundrel://app/') === 0) return;
    var stored = 0;
    try {
      var map = JSON.parse(localStorage.getItem('q7luxTopCrop') || '{}');
      var v = map && map[String(location.hostname).toLowerCase()];
      stored = typeof v === 'number' ? v : 0;
    } catch (e) { stored = 0; }
    var apply = function () {
      window.__q7luxApplyCrop(typeof window.__q7luxCropPx === 'number' ? window.__q7luxCropPx : stored);
    };
    apply();
    document.addEventListener('DOMContentLoaded', apply);
  } catch (e) {}
})();
