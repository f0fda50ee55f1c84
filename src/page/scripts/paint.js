(function () {
  function paint() {
    try {
      var href = String(location.href);
      if (!(href.indexOf('about:') === 0 || href.indexOf('tundrel://app/') === 0 || href.indexOf('juce:') === 0 || href.indexOf('data:text/html') === 0)) return;
      var root = document.documentElement;
      if (!root) return;
      var targets = [root, document.body];
      for (var i = 0; i < targets.length; i++) {
        if (!targets[i]) continue;
        targets[i].style.backgroundColor = '#000000';
        targets[i].style.colorScheme = 'dark';
      }
      if (!document.getElementById('jx-shell-bg')) {
        var style = document.createElement('style');
        style.id = 'jx-shell-bg';
        style.textContent = 'html,body{background:#000!important;color-scheme:dark}';
        (document.head || root).appendChild(style);
      }
    } catch (e) {}
  }
  paint();
  try { document.addEventListener('DOMContentLoaded', paint); window.addEventListener('pageshow', paint); } catch (e) {}
})();
