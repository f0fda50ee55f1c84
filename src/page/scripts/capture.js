(function () {
  if (window.__jxCapture) return;
  window.__jxCapture = true;

  var CHUNK = 24576, MAX_FILE = 83886080, REPEAT_MS = 4000, GESTURE_MS = 5000;
  var now = function () { return Date.now(); };
  var rnd = function () { return Math.random().toString(36).slice(2); };
  var tms = function () { return now().toString(36); };

  function jxSend(payload) {
    try {
      var b = window.__JUCE__ && window.__JUCE__.backend;
      if (!b) return;
      window.__jxResult = (window.__jxResult || 0) + 1;
      b.emitEvent('__juce__invoke', { name: 'jxPush', params: [payload], resultId: window.__jxResult });
    } catch (e) {}
  }
  function info(text) { jxSend({ op: 'info', message: text }); }

  // ---- page facts and naming
  var collapse = function (t) { return String(t == null ? '' : t).replace(/\s+/g, ' ').trim(); };
  function pageUrl() { var h = String(location.href); return h.indexOf('data:') === 0 ? 'demo://tundrel' : h; }
  function pageTitle() { return String(document.title || ''); }
  var banned = ['play', 'pause', 'stop', 'button', 'audio', 'preview', 'download'];
  var boiler = ['we use cookies', 'accept all cookies', 'accept cookies', 'cookie settings', 'cookie policy', 'privacy policy',
                'manage cookies', 'allow all', 'reject all', 'sign in', 'log in', 'subscribe', 'close'];
  function usable(n) { n = collapse(n); return n.length >= 2 && n.length <= 120 && banned.indexOf(n.toLowerCase()) < 0; }
  function boilerplate(n) {
    n = collapse(n); var l = n.toLowerCase();
    if (!usable(n)) return true;
    if (/^\d{1,2}:\d{2}(:\d{2})?$/.test(l)) return true;
    if (/^[\d\s:.\/-]+$/.test(l)) return true;
    if (/^[+-]?[\d.,]+\s*(db|dbfs|lufs|khz|hz|kbps|kb\/s|mb|kb|bit|bits|ms|sec|s|%)$/.test(l)) return true;
    return boiler.indexOf(l) >= 0;
  }
  function undouble(n) {
    n = collapse(n);
    if (n.length >= 4 && n.length % 2 === 0 && n.slice(0, n.length / 2) === n.slice(n.length / 2)) return n.slice(0, n.length / 2);
    var m = /^(.{2,}?)\s+\1$/.exec(n);
    return m ? m[1] : n;
  }
  function clipName(n) {
    n = undouble(n);
    var m = /^(play|pause|preview|stop)\b[\s:·•\-|\/]+(.*)$/i.exec(n);
    if (m && m[2].length >= 2 && m[2].length < n.length) return undouble(m[2]);
    return n;
  }
  function visibleText(el) { try { return String(el.innerText || el.textContent || ''); } catch (e) { return ''; } }
  function titleFrom(node) {
    var lines = visibleText(node).split(/\n/).slice(0, 8);
    for (var i = 0; i < lines.length; i++) { var c = clipName(lines[i]); if (!boilerplate(c)) return c; }
    return '';
  }
  function rowTitle(el) {
    for (var i = 0; el && i < 8 && el !== document.body; i++, el = el.parentElement) {
      var t = collapse(visibleText(el));
      if (t.length >= 2 && t.length <= 400) { var r = titleFrom(el); if (r) return r; }
    }
    return '';
  }
  function textOf(el) {
    if (!el || !el.getAttribute) return '';
    var attrs = ['aria-label', 'title', 'data-name', 'data-title', 'alt'];
    for (var i = 0; i < attrs.length; i++) {
      var a = el.getAttribute(attrs[i]);
      if (a && collapse(a)) { var c = clipName(a); if (usable(c)) return c; break; }
    }
    var v = clipName(visibleText(el));
    return usable(v) ? v : '';
  }
  function nameFromUrl(address) {
    try {
      var path = String(address).split(/[?#]/)[0];
      var seg = decodeURIComponent(path.slice(path.lastIndexOf('/') + 1)).replace(/\.[A-Za-z0-9]{1,5}$/, '');
      var c = clipName(seg);
      return usable(c) ? c : '';
    } catch (e) { return ''; }
  }
  function meta(sel) { var m = document.querySelector(sel); return m ? String(m.getAttribute('content') || '') : ''; }
  function soundPageTitle() { var c = clipName(meta('meta[property="og:audio:title"]')); return c && !boilerplate(c) ? c : ''; }
  function mainTitle() {
    var h = document.querySelectorAll('h1');
    if (h.length === 1) { var c = clipName(visibleText(h[0])); if (!boilerplate(c)) return c; }
    var og = clipName(meta('meta[property="og:title"]').replace(/ by .*$/, ''));
    return og && !boilerplate(og) ? og : '';
  }
  var gesture = { time: 0, target: null, label: '', gen: 0 };
  function recentClickName() { return now() - gesture.time < 8000 && gesture.label && !boilerplate(gesture.label) ? gesture.label : ''; }
  function labelFor(el) {
    var t = soundPageTitle(); if (t) return t;
    if (el) { t = rowTitle(el); if (t) return t; t = textOf(el); if (t && !boilerplate(t)) return t; }
    return recentClickName() || mainTitle();
  }
  function pageDescription() {
    var d = meta('meta[property="og:description"]') || meta('meta[name="twitter:description"]');
    if (!d && document.querySelector('meta[property="og:audio:title"]')) d = meta('meta[name="description"]');
    return collapse(d).slice(0, 1000);
  }
  window.__jxDescription = function () { return pageDescription(); };

  // ---- gestures
  function onGesture(e) {
    try {
      if (e.type === 'keydown') {
        if (e.repeat) return;
        var a = document.activeElement, tag = a ? String(a.tagName).toLowerCase() : '';
        if (tag === 'input' || tag === 'textarea' || tag === 'select' || (a && a.isContentEditable)) return;
      }
      if (now() - gesture.time > 700) gesture.gen++;
      gesture.time = now();
      gesture.target = e.target;
      var el = e.target && e.target.closest ? e.target.closest("button, a, [role='button'], li, figure") : null;
      var label = (el && textOf(el)) || textOf(e.target) || rowTitle(e.target);
      gesture.label = boilerplate(label) ? '' : label;
    } catch (err) {}
  }
  ['pointerdown', 'mousedown', 'touchstart', 'click', 'keydown'].forEach(function (n) { window.addEventListener(n, onGesture, true); });
  function userPlayed() { return now() - gesture.time < GESTURE_MS; }

  // ---- sending
  var sent = {};
  function fingerprint(bytes, rate, frames) {
    var h = 2166136261;
    var step = function (v) { h = Math.imul(h ^ v, 16777619) >>> 0; };
    step(bytes.length); step(rate | 0); step(frames || bytes.length);
    var stride = bytes.length <= 2097152 ? 1 : Math.max(1, Math.floor(bytes.length / 4096));
    for (var i = 0; i < bytes.length; i += stride) step(bytes[i]);
    return (h >>> 0).toString(16) + ':' + (frames || bytes.length) + ':' + (rate | 0);
  }
  function toBase64(bytes, from, to) {
    var s = '';
    for (var i = from; i < to; i += CHUNK) s += String.fromCharCode.apply(null, bytes.subarray(i, Math.min(to, i + CHUNK)));
    return btoa(s);
  }
  function sendBytes(m, bytes, format) {
    if (bytes.length < 64) return false;
    var print = fingerprint(bytes, m.sampleRate || 0, m.frames || 0);
    if (sent[print] && now() - sent[print] < REPEAT_MS) return false;
    sent[print] = now();
    var id = 'c' + rnd() + tms();
    jxSend({ op: 'begin', id: id, format: format, name: m.name || 'clip', pageUrl: pageUrl(), pageTitle: pageTitle(),
             description: m.description != null ? m.description : pageDescription(), sourceUrl: m.sourceUrl || '',
             sampleRate: m.sampleRate || 0, channels: m.channels || 0, frames: m.frames || 0, loop: !!m.loop, mime: m.mime || '' });
    var count = 0;
    for (var off = 0; off < bytes.length; off += CHUNK, count++)
      jxSend({ op: 'chunk', id: id, seq: count, b64: toBase64(bytes, off, Math.min(bytes.length, off + CHUNK)) });
    jxSend({ op: 'end', id: id, count: count });
    return true;
  }
  function sendFloats(m, floats) { return sendBytes(m, new Uint8Array(floats.buffer, floats.byteOffset, floats.byteLength), 'f32'); }

  // ---- direct take
  function isHttp(u) { return /^https?:\/\//i.test(String(u || '')); }
  function requestDirect(source) {
    if (window.__jxTakeMode !== 'direct') return false;
    if (!isHttp(pageUrl()) && !isHttp(source)) return false;
    var key = pageUrl() + '\n' + (source || '');
    if (key === window.__jxDirectKey) return true;
    window.__jxDirectKey = key;
    jxSend({ op: 'direct', pageUrl: pageUrl(), sourceUrl: source || '', pageTitle: pageTitle(), description: pageDescription() });
    return true;
  }

  // ---- Web Audio buffers
  var lastSource = null, lastMedia = null;
  function captureBuffer(node) {
    if (window.__jxTakeMode === 'direct') { requestDirect(''); return false; }
    var buf = node.buffer;
    if (!buf || !buf.length || buf.length > 86400000) return false;
    var ch = buf.numberOfChannels, n = buf.length, data = new Float32Array(n * ch);
    for (var c = 0; c < ch; c++) { var src = buf.getChannelData(c); for (var i = 0; i < n; i++) data[i * ch + c] = src[i]; }
    var name = labelFor(null) || nameFromUrl(pageUrl()) || 'one shot';
    return sendFloats({ name: name, sampleRate: buf.sampleRate, channels: ch, frames: n, loop: !!node.loop, sourceUrl: '' }, data);
  }
  function usableContext(ctx) {
    return ctx && ctx.state !== 'closed' && !(window.OfflineAudioContext && ctx instanceof OfflineAudioContext);
  }
  try {
    var BSN = window.AudioBufferSourceNode;
    if (BSN && !BSN.prototype.__jxHook) {
      BSN.prototype.__jxHook = true;
      var origStart = BSN.prototype.start;
      BSN.prototype.start = function () {
        var r = origStart.apply(this, arguments);
        try {
          var node = this;
          lastSource = node; node.__jxLive = true;
          node.addEventListener('ended', function () { node.__jxLive = false; });
          if (userPlayed() && usableContext(node.context)) captureBuffer(node);
        } catch (e) {}
        return r;
      };
    }
  } catch (e) {}

  // ---- page downloads
  var downloads = {};
  function startDownload(name) {
    var id = 'l' + rnd() + tms();
    downloads[id] = window.AbortController ? new AbortController() : true;
    jxSend({ op: 'loading', id: id, name: name });
    return id;
  }
  function endDownload(id) { if (downloads[id]) { delete downloads[id]; jxSend({ op: 'loaded', id: id }); } }
  window.__jxCancelGrabs = function () {
    for (var id in downloads) { try { if (downloads[id] !== true) downloads[id].abort(); } catch (e) {} delete downloads[id]; jxSend({ op: 'loaded', id: id }); }
  };

  // ---- media elements
  function mediaSrc(el) {
    if (el.hasAttribute && el.hasAttribute('src') && el.getAttribute('src') === '') return '';
    var assigned = el.src || '', current = el.currentSrc || '';
    var s = assigned && assigned !== current ? assigned : (current || assigned);
    return s === String(location.href) ? '' : s;
  }
  function isStreamAddress(a) { return a.indexOf('mediasource:') === 0 || /\.(m3u8|mpd)/i.test(a.split('?')[0]); }
  var lqHost = 'freesound.org';
  function hqVariant(a) {
    try {
      var u = new URL(a);
      if (u.hostname !== lqHost && !u.hostname.endsWith('.' + lqHost)) return '';
      var m = /-lq\.(mp3|ogg)($|[?#])/.exec(a);
      return m ? a.replace(/-lq\.(mp3|ogg)($|[?#])/, '-hq.$1$2') : '';
    } catch (e) { return ''; }
  }
  function captureMedia(el, force) {
    try {
      var address = mediaSrc(el);
      if (window.__jxTakeMode === 'direct') return requestDirect(address);
      lastMedia = el;
      if (!force && !userPlayed()) return false;
      if (!address) return false;
      if (!force && el.__jxClick === gesture.gen && el.__jxClickSrc === address) return false;
      el.__jxClick = gesture.gen; el.__jxClickSrc = address;
      if (isStreamAddress(address)) {
        if (force && (el.paused || el.ended)) return false;
        if (el.__jxStream) finishStream(el.__jxStream);
        return startStream(el);
      }
      if (el.__jxFileSrc === address) return false;
      el.__jxFileSrc = address; el.__jxFileOk = '';
      var name = recentClickName() || labelFor(el) || nameFromUrl(address) || 'clip';
      var description = pageDescription(), loop = !!el.loop;
      var duration = isFinite(el.duration) ? el.duration : 0;
      var id = startDownload(name);
      var ctl = downloads[id], signal = ctl && ctl !== true ? ctl.signal : undefined;
      var fetched = address, mime = '';
      var fail = function (aborted) {
        endDownload(id);
        if (el.__jxFileSrc === address) { el.__jxFileSrc = ''; }
        if (aborted) return;
        if (address.indexOf('blob:') === 0 || !isHttp(address)) { startStream(el); return; }
        jxSend({ op: 'url', id: 'u' + tms(), name: name, pageUrl: pageUrl(), pageTitle: pageTitle(), description: description,
                 sourceUrl: address, loop: loop, frames: 0, sampleRate: 0, channels: 0, mime: '' });
      };
      var get = function (a) {
        return fetch(a, { signal: signal }).then(function (r) { if (!r.ok) throw new Error('status'); fetched = a; return r; });
      };
      var hq = hqVariant(address);
      (hq ? get(hq).catch(function () { return get(address); }) : get(address)).then(function (r) {
        mime = String(r.headers.get('content-type') || '');
        var l = mime.toLowerCase();
        if (l.indexOf('mpegurl') >= 0 || l.indexOf('dash') >= 0 || l.indexOf('text/') === 0) throw new Error('not audio');
        return r.arrayBuffer();
      }).then(function (ab) {
        if (!downloads[id]) return fail(true);
        endDownload(id);
        var bytes = new Uint8Array(ab);
        if (bytes.length < 64) return fail(false);
        if (bytes.length > MAX_FILE) {
          jxSend({ op: 'url', id: 'u' + tms(), name: name, pageUrl: pageUrl(), pageTitle: pageTitle(), description: description,
                   sourceUrl: address, loop: loop, frames: 0, sampleRate: 0, channels: 0, mime: mime });
          return;
        }
        var ok = sendBytes({ name: name, sourceUrl: fetched, loop: loop, mime: mime, description: description,
                             sampleRate: 0, channels: 0, frames: Math.round(duration * 1000) }, bytes, 'file');
        if (ok) el.__jxFileOk = address; else info('That sound is already in the list. Play the next one.');
      }).catch(function (e) { fail(!downloads[id] || (e && e.name === 'AbortError')); });
      return true;
    } catch (e) { return false; }
  }

  // ---- stream capture
  var streams = [], maxSeconds = 0, capCtx = null;
  window.__jxSetMaxSeconds = function (s) { s = Number(s); maxSeconds = s > 0 ? s : 0; };
  function sharedContext() {
    try {
      var C = window.AudioContext || window.webkitAudioContext;
      if (!capCtx || capCtx.state === 'closed') capCtx = new C();
      if (capCtx.state === 'suspended') capCtx.resume();
      capCtx.__jxOwn = true;
      return capCtx;
    } catch (e) { return null; }
  }
  function limitText(s) { return s === 60 ? '1 minute' : s + ' seconds'; }
  function flush(cap) {
    if (!cap.parts.length) return;
    var total = 0, i;
    for (i = 0; i < cap.parts.length; i++) total += cap.parts[i].length;
    var all = new Float32Array(total), off = 0;
    for (i = 0; i < cap.parts.length; i++) { all.set(cap.parts[i], off); off += cap.parts[i].length; }
    cap.parts = []; cap.pendingFrames = 0;
    var bytes = new Uint8Array(all.buffer);
    for (var o = 0; o < bytes.length; o += CHUNK)
      jxSend({ op: 'chunk', id: cap.id, seq: cap.seq++, b64: toBase64(bytes, o, Math.min(bytes.length, o + CHUNK)) });
  }
  function limitReached(cap) {
    if (cap.limitSaid) return;
    cap.limitSaid = true;
    info(maxSeconds > 0 ? 'Clip stopped at ' + limitText(maxSeconds) + '.' : 'That clip reached 30 minutes and was stopped.');
    finishStream(cap);
  }
  function pushCap(cap, input) {
    var ch = input.numberOfChannels, n = input.length;
    if (!cap.started) {
      cap.started = true; cap.channels = ch;
      jxSend({ op: 'begin', id: cap.id, format: 'f32', name: cap.name || 'clip', pageUrl: pageUrl(), pageTitle: pageTitle(),
               description: pageDescription(), sourceUrl: '', sampleRate: cap.rate, channels: ch, frames: 0, loop: cap.loop, mime: '' });
    }
    if (ch !== cap.channels) return;
    var limit = cap.rate * (maxSeconds > 0 ? maxSeconds : 1800);
    if (cap.frames >= limit) return limitReached(cap);
    var take = Math.min(n, limit - cap.frames), data = new Float32Array(take * ch);
    for (var c = 0; c < ch; c++) { var s = input.getChannelData(c); for (var i = 0; i < take; i++) data[i * ch + c] = s[i]; }
    cap.parts.push(data); cap.pendingFrames += take; cap.frames += take;
    if (cap.pendingFrames >= cap.rate * 0.5) flush(cap);
    if (cap.frames >= limit) limitReached(cap);
  }
  function audible(input) {
    for (var c = 0; c < input.numberOfChannels; c++) {
      var s = input.getChannelData(c);
      for (var i = 0; i < s.length; i += 8) if (Math.abs(s[i]) > 0.00002) return true;
    }
    return false;
  }
  function startStream(el) {
    var address = mediaSrc(el);
    var old = el.__jxStream;
    if (old && !old.done && old.gen === gesture.gen && (old.src === address || !address)) return true;
    if (old) finishStream(old);
    var stream = null, ctx = sharedContext();
    try { stream = el.captureStream ? el.captureStream() : (el.mozCaptureStream ? el.mozCaptureStream() : null); } catch (e) {}
    if (!stream || !ctx) { info('This player could not be captured.'); return false; }
    var proc = null;
    try { proc = ctx.createScriptProcessor(4096, 2, 2); } catch (e) { try { proc = ctx.createScriptProcessor(2048, 1, 1); } catch (e2) {} }
    if (!proc) { info('This player could not be captured.'); return false; }
    proc.__jxTap = true;
    var cap = { id: 'play-' + tms(), name: recentClickName() || labelFor(el) || 'clip', loop: !!el.loop, rate: ctx.sampleRate || 48000,
                started: false, done: false, seq: 0, parts: [], pendingFrames: 0, frames: 0, el: el, ctx: ctx, proc: proc,
                gen: gesture.gen, src: address, timers: [] };
    el.__jxStream = cap; streams.push(cap);
    proc.onaudioprocess = function (ev) {
      try {
        for (var c = 0; c < ev.outputBuffer.numberOfChannels; c++) ev.outputBuffer.getChannelData(c).fill(0);
        if (!cap.done && (cap.started || audible(ev.inputBuffer))) pushCap(cap, ev.inputBuffer);
      } catch (e) {}
    };
    var tries = 0;
    var connect = function () {
      if (cap.done) return;
      try { cap.source = ctx.createMediaStreamSource(stream); cap.source.connect(proc); proc.connect(ctx.destination); }
      catch (e) { if (++tries <= 25) cap.timers.push(setTimeout(connect, 200)); }
    };
    connect();
    var pauseTimer = 0;
    cap.onPause = function () {
      clearTimeout(pauseTimer);
      pauseTimer = setTimeout(function () { if (el.paused || el.ended) finishStream(cap); }, 350);
      cap.timers.push(pauseTimer);
    };
    cap.onEnd = function () { finishStream(cap); };
    el.addEventListener('pause', cap.onPause);
    el.addEventListener('ended', cap.onEnd);
    el.addEventListener('emptied', cap.onEnd);
    return true;
  }
  function finishStream(cap) {
    if (!cap || cap.done) return;
    cap.done = true;
    cap.timers.forEach(function (t) { clearTimeout(t); });
    try { cap.proc.disconnect(); } catch (e) {}
    try { if (cap.source) cap.source.disconnect(); } catch (e) {}
    try { if (cap.ctx !== capCtx) cap.ctx.close(); } catch (e) {}
    try { cap.el.removeEventListener('pause', cap.onPause); cap.el.removeEventListener('ended', cap.onEnd); cap.el.removeEventListener('emptied', cap.onEnd); } catch (e) {}
    if (cap.el.__jxStream === cap) cap.el.__jxStream = null;
    if (cap.started) { flush(cap); jxSend({ op: 'end', id: cap.id, count: cap.seq }); }
    var i = streams.indexOf(cap); if (i >= 0) streams.splice(i, 1);
  }
  window.__jxStop = function (id) {
    if (!id) return;
    streams.slice().forEach(function (c) { if (c.id === id) finishStream(c); });
  };

  // ---- page volume: routing through one listen gain per context
  if (typeof window.__jxPageGain !== 'number') window.__jxPageGain = 1;
  if (typeof window.__jxPageLevel !== 'number') window.__jxPageLevel = 1;
  if (typeof window.__jxPageMuted !== 'boolean') window.__jxPageMuted = false;
  var contexts = [], remembered = [], edges = new WeakMap();
  function remember(el) { if (el && !el.__jxSeen) { el.__jxSeen = true; remembered.push(el); } }
  function addEdge(from, to) {
    var list = edges.get(from) || [];
    if (list.indexOf(to) < 0) { list.push(to); if (list.length > 17) list.shift(); }
    edges.set(from, list);
  }
  function setListen(ctx) {
    var g = ctx.__jxListen; if (!g) return;
    var v = Number(window.__jxPageGain); if (!(v >= 0)) v = 1; if (v > 1) v = 1;
    try { g.gain.cancelScheduledValues(ctx.currentTime); g.gain.setValueAtTime(v, ctx.currentTime); } catch (e) { try { g.gain.value = v; } catch (e2) {} }
  }
  function listenGain(ctx) {
    if (!ctx.__jxListen) {
      var g = ctx.createGain(); g.__jxTap = true; g.__jxIsListen = true; ctx.__jxListen = g;
      origConnect.call(g, ctx.destination);
      setListen(ctx);
    }
    return ctx.__jxListen;
  }
  var AN = window.AudioNode, origConnect = AN && AN.prototype.connect, origDisconnect = AN && AN.prototype.disconnect;
  if (AN && !AN.prototype.__jxHook) {
    AN.prototype.__jxHook = true;
    AN.prototype.connect = function (target) {
      try {
        var ctx = this.context;
        if (!this.__jxTap && ctx && target === ctx.destination && usableContext(ctx) && !ctx.__jxOwn) {
          if (contexts.indexOf(ctx) < 0) contexts.push(ctx);
          var g = listenGain(ctx);
          if (!this.__jxListening) { origConnect.call(this, g); this.__jxListening = true; }
          addEdge(this, g); ctx.__jxSpeakerNode = this;
          return target;
        }
      } catch (e) {}
      var r = origConnect.apply(this, arguments);
      try { if (target && target.context) addEdge(this, target); } catch (e) {}
      return r;
    };
    AN.prototype.disconnect = function (target) {
      var r;
      try { r = origDisconnect.apply(this, arguments); }
      catch (e) { if (!(this.context && target === this.context.destination)) throw e; }
      try {
        if ((arguments.length === 0 || (this.context && target === this.context.destination)) && this.__jxListening) {
          this.__jxListening = false;
          try { origDisconnect.call(this, this.context.__jxListen); } catch (e) {}
        }
        if (arguments.length === 0) edges.delete(this);
        else if (target) { var l = edges.get(this); if (l) { var i = l.indexOf(target); if (i >= 0) l.splice(i, 1); } }
      } catch (e) {}
      return r;
    };
  }

  // ---- media volume
  var HME = window.HTMLMediaElement;
  var volDesc = HME && Object.getOwnPropertyDescriptor(HME.prototype, 'volume');
  var mutedDesc = HME && Object.getOwnPropertyDescriptor(HME.prototype, 'muted');
  function writeVolume(el) {
    try {
      var own = typeof el.__jxOwnVolume === 'number' ? el.__jxOwnVolume : volDesc.get.call(el);
      var real = el.__jxGraph ? own : own * window.__jxPageGain;
      volDesc.set.call(el, Math.max(0, Math.min(1, real)));
    } catch (e) {}
  }
  if (HME && volDesc && !HME.prototype.__jxMediaHook) {
    HME.prototype.__jxMediaHook = true;
    Object.defineProperty(HME.prototype, 'volume', {
      configurable: true, enumerable: true,
      get: function () { return typeof this.__jxOwnVolume === 'number' ? this.__jxOwnVolume : volDesc.get.call(this); },
      set: function (v) {
        v = Number(v); if (isNaN(v)) v = 1; if (v > 1) v = 1;
        if (v < 0) { volDesc.set.call(this, v); return; } // the element throws as it would
        this.__jxOwnVolume = v; remember(this); writeVolume(this); scheduleReport();
      }
    });
    if (mutedDesc) Object.defineProperty(HME.prototype, 'muted', {
      configurable: true, enumerable: true,
      get: function () { return mutedDesc.get.call(this); },
      set: function (v) { mutedDesc.set.call(this, v); scheduleReport(); }
    });
    var origPlay = HME.prototype.play;
    HME.prototype.play = function () {
      var r = origPlay.apply(this, arguments);
      try { remember(this); writeVolume(this); lastMedia = this; captureMedia(this); } catch (e) {}
      return r;
    };
    var OrigAudio = window.Audio;
    if (OrigAudio) {
      window.Audio = function (src) { var a = arguments.length ? new OrigAudio(src) : new OrigAudio(); remember(a); writeVolume(a); return a; };
      window.Audio.prototype = OrigAudio.prototype;
    }
  }
  var isMedia = function (t) { return t && (t.tagName === 'AUDIO' || t.tagName === 'VIDEO'); };
  document.addEventListener('play', function (e) {
    try { if (isMedia(e.target)) { remember(e.target); writeVolume(e.target); lastMedia = e.target; captureMedia(e.target); } } catch (x) {}
  }, true);
  document.addEventListener('loadstart', function (e) {
    try {
      if (!isMedia(e.target)) return;
      if (e.target.__jxFileSrc && e.target.__jxFileSrc !== mediaSrc(e.target)) e.target.__jxFileSrc = '';
      captureMedia(e.target);
    } catch (x) {}
  }, true);
  document.addEventListener('volumechange', function (e) { if (isMedia(e.target)) scheduleReport(); }, true);
  ['AudioContext', 'webkitAudioContext'].forEach(function (n) {
    var C = window[n];
    if (!C || !C.prototype.createMediaElementSource || C.prototype.createMediaElementSource.__jxHook) return;
    var orig = C.prototype.createMediaElementSource;
    C.prototype.createMediaElementSource = function (el) {
      var node = orig.apply(this, arguments);
      try { el.__jxGraph = true; remember(el); writeVolume(el); el.__jxSourceNode = node; scheduleReport(); } catch (e) {}
      return node;
    };
    C.prototype.createMediaElementSource.__jxHook = true;
  });

  window.__jxSetPageVolume = function (value, muted) {
    var level = Number(value); if (!(level >= 0)) level = 1; if (level > 1) level = 1;
    muted = !!muted;
    window.__jxPageLevel = level; window.__jxPageMuted = muted;
    window.__jxPageGain = muted || level <= 0.0001 ? 0 : level;
    contexts.forEach(setListen);
    var els = document.querySelectorAll('audio, video');
    for (var i = 0; i < els.length; i++) writeVolume(els[i]);
    remembered.forEach(writeVolume);
    for (var f = 0; f < window.frames.length; f++) {
      try { if (window.frames[f].__jxSetPageVolume) window.frames[f].__jxSetPageVolume(value, muted); } catch (e) {}
    }
  };

  // ---- own level
  function intentOf(param) { return typeof param.__jxIntent === 'number' ? param.__jxIntent : param.value; }
  function graphGain(node) {
    var seen = [], best = null;
    var walk = function (n, depth, acc) {
      if (!n || depth > 10 || seen.indexOf(n) >= 0) return;
      seen.push(n);
      if (n.__jxIsListen || (n.context && n === n.context.destination)) { best = best === null ? acc : Math.max(best, acc); return; }
      if (n.__jxTap) return;
      var f = 1;
      if (window.GainNode && n instanceof GainNode) { var v = intentOf(n.gain); f = v < 0 ? 1 : Math.min(8, v); }
      var l = edges.get(n); if (!l) return;
      for (var i = 0; i < l.length; i++) walk(l[i], depth + 1, acc * f);
    };
    walk(node, 0, 1);
    return best === null ? null : Math.min(1, best);
  }
  var playing = function (el) { return el && !el.paused && !el.ended; };
  function ownVolume(el) { if (el.__jxGraph) return null; if (mutedDesc.get.call(el)) return 0; var v = el.volume; return isNaN(v) ? 1 : Math.max(0, Math.min(1, v)); }
  var frameReport = null;
  function currentOwn() {
    var live = null, paused = null, graphPlays = false;
    if (lastMedia) {
      if (lastMedia.__jxGraph) { if (playing(lastMedia)) graphPlays = true; }
      else if (playing(lastMedia)) live = ownVolume(lastMedia); else paused = ownVolume(lastMedia);
    }
    var all = Array.prototype.slice.call(document.querySelectorAll('audio, video')).concat(remembered);
    all.forEach(function (el) {
      if (el === lastMedia || !playing(el)) return;
      if (el.__jxGraph) graphPlays = true; else if (live === null) live = ownVolume(el);
    });
    var plainPlays = lastMedia && !lastMedia.__jxGraph && playing(lastMedia) && live !== null;
    var value = null;
    if (!plainPlays) {
      if (graphPlays || (lastSource && lastSource.__jxLive)) {
        var from = lastMedia && lastMedia.__jxGraph && playing(lastMedia) ? lastMedia.__jxSourceNode : (lastSource && lastSource.__jxLive ? lastSource : null);
        if (from && usableContext(from.context)) value = graphGain(from);
      } else {
        contexts.forEach(function (c) {
          var s = c.__jxSpeakerNode;
          if (c.state !== 'closed' && s && window.GainNode && s instanceof GainNode) value = Math.min(1, intentOf(s.gain));
        });
      }
      if (frameReport && now() - frameReport.time < 1200 && frameReport.playing && frameReport.gain >= 0
          && (value === null || frameReport.gain < value)) value = frameReport.gain;
    }
    if (value !== null) return { gain: Math.min(value, 1), playing: true };
    if (live !== null) return { gain: live, playing: true };
    if (graphPlays) return null;
    if (paused !== null) return { gain: paused, playing: false };
    return null;
  }
  var reportPending = false, lastGain = -1, lastPlaying = null;
  function report() {
    reportPending = false;
    try {
      var o = currentOwn(); if (!o) return;
      if (Math.abs(o.gain - lastGain) < 0.0005 && o.playing === lastPlaying) return;
      lastGain = o.gain; lastPlaying = o.playing;
      if (window.parent !== window) { try { window.parent.postMessage({ __jxOwn: o.gain, __jxPlay: o.playing }, '*'); } catch (e) {} }
      jxSend({ op: 'own', gain: Math.round(o.gain * 1000) / 1000, playing: o.playing });
    } catch (e) {}
  }
  function scheduleReport() {
    if (reportPending) return;
    reportPending = true;
    if (window.requestAnimationFrame) requestAnimationFrame(report); else setTimeout(report, 16);
  }
  window.__jxReportOwn = scheduleReport;
  window.addEventListener('message', function (e) {
    try {
      var d = e.data;
      if (d && typeof d.__jxOwn === 'number' && d.__jxOwn >= 0 && d.__jxOwn <= 1) {
        frameReport = { gain: d.__jxOwn, playing: !!d.__jxPlay, time: now() };
        scheduleReport();
      }
    } catch (x) {}
  });
  try {
    var AP = window.AudioParam;
    if (AP && !AP.prototype.__jxHook) {
      AP.prototype.__jxHook = true;
      var note = function (p, v) {
        if (p.defaultValue === 1 && p.minValue < 0 && typeof v === 'number' && v >= 0) { p.__jxIntent = Math.min(8, v); scheduleReport(); }
      };
      var vd = Object.getOwnPropertyDescriptor(AP.prototype, 'value');
      if (vd && vd.set) Object.defineProperty(AP.prototype, 'value', {
        configurable: true, enumerable: true, get: vd.get,
        set: function (v) { vd.set.call(this, v); try { note(this, Number(v)); } catch (e) {} }
      });
      ['setValueAtTime', 'linearRampToValueAtTime', 'exponentialRampToValueAtTime', 'setTargetAtTime'].forEach(function (m) {
        var o = AP.prototype[m]; if (!o) return;
        AP.prototype[m] = function (v) { var r = o.apply(this, arguments); try { note(this, Number(v)); } catch (e) {} return r; };
      });
    }
  } catch (e) {}
  document.addEventListener('DOMContentLoaded', scheduleReport);
  window.addEventListener('load', scheduleReport);
  setTimeout(scheduleReport, 0); setTimeout(scheduleReport, 400);
  // The poll reports straight from its timer: a frame asked for five times a second kept the
  // engine's display refresh running (and both processes waking with it) on a page where nothing moves.
  setInterval(function () { if (!reportPending) report(); }, 200);

  // ---- list refresh
  window.__jxRefreshList = function () {
    var target = null, els = document.querySelectorAll('audio, video');
    for (var i = els.length - 1; i >= 0; i--) if (mediaSrc(els[i]) && playing(els[i])) { target = els[i]; break; }
    if (!target) target = lastMedia;
    if (target && mediaSrc(target)) {
      var a = mediaSrc(target);
      if (a.indexOf('mediasource:') !== 0 && a.indexOf('blob:') !== 0 && target.__jxFileOk === a) {
        info('That sound is already in the list. Play the next one.'); return 'have';
      }
      target.__jxFileSrc = ''; target.__jxFileOk = ''; target.__jxClickSrc = '';
      if (!captureMedia(target, true)) { info('Play that sound again and it will be added.'); return 'idle'; }
      info('Pulling the sound into the list.'); return 'ok';
    }
    if (lastSource && lastSource.buffer) {
      if (!captureBuffer(lastSource)) { info('That sound is already in the list. Play the next one.'); return 'have'; }
      info('Pulling the sound into the list.'); return 'ok';
    }
    info('Nothing is playing. Play the missing sound and it will be added.');
    return 'idle';
  };
})();
