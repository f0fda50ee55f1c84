#!/usr/bin/env python3
"""Writes a small seed corpus for each fuzz target of tests/fuzz into the given folder."""
import base64, io, json, os, struct, subprocess, sys, tempfile, wave, zipfile, zlib

out = sys.argv[1]

def put(target, name, data):
    folder = os.path.join(out, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())

def wav_bytes(channels=2, frames=64, width=2):
    buf = io.BytesIO()
    with wave.open(buf, "wb") as w:
        w.setnchannels(channels); w.setsampwidth(width); w.setframerate(48000)
        w.writeframes(bytes((i * 7) & 0xff for i in range(frames * channels * width)))
    return buf.getvalue()

clip = {"id": "c1", "name": "Kick", "description": "A kick", "pageUrl": "https://a.example/",
        "kind": "ONE-SHOT", "cropStart": 0, "cropEnd": 64, "glitchSteps": 5, "bpm": 120.5,
        "fx": "eq=1", "rack": "a|b|c", "session": "c1.wav"}

# session.json and JSON in general
put("fuzz-session-json", "object", json.dumps({"masterLevel": 0.7, "tempo": 120, "muted": True, "name": "x",
                                              "arrange": {"tracks": [1, 2, 3]}}, indent=2))
put("fuzz-session-json", "numbers", '{"a": 1e308, "b": -2147483649, "c": 123456789012345678, "d": 0.000001}')
# numbers held as texts, which the readers read by their leading number
put("fuzz-session-json", "number-texts", json.dumps({"a": "0.5", "b": " -2.5e+3 dB", "c": "1e-99999999999",
                                                    "d": "00000000000000080.E-0000" + "8" * 40, "e": "9" * 400}))

# whole numbers the program writes: a step pattern in all 64 bits (its 16th step on), the ends of
# the 64-bit range and one past them; escape pairs, lone halves and nesting far past the bound
put("fuzz-session-json", "wide-numbers", '{"glitchSteps": -1152921504606846976, "a": -9223372036854775808, '
    '"b": 9223372036854775807, "c": 18446744073709551615, "d": -9223372036854775809, "e": 0000000000000000000001}')
put("fuzz-session-json", "escape-pairs", '{"name": "\\ud83d\\ude00\\ud83d", "\\ude00key": "\\udbff\\udfff\\ud800x", '
    '"q": [\'\\ud83d\\u0041\']}')
put("fuzz-session-json", "deep", "[" * 200000)
put("fuzz-session-json", "deep-objects", '{"a":' * 100000)

# the "arrange" text
put("fuzz-arrange-text", "object", json.dumps({"regions": [{"id": "arr-1", "clip": "c1", "name": "Kick", "track": 2,
    "beat": 4.5}], "mute": [True, False], "loopFrom": 8, "loopTo": 16, "tools": [{"eq": {"on": True, "points": [
    {"on": True, "type": 0, "hz": 1000, "gain": 3, "q": 0.7}]}, "fx": {"delay": {"on": True, "mix": 0.3,
    "more": "0.1200,0.4500,0.2000,1.0000,0.3500,1,0.6200,0"}}, "arp": {"on": True, "rate": 9}}]}, indent=2))
put("fuzz-arrange-text", "older", '[{"id": "arr-1", "clip": "c", "track": 9, "beat": -3}]')
# the "hotkeys" object, the older top-level keys and chord texts
put("fuzz-hotkeys", "object", json.dumps({"hotkeys": {"undo": "Ctrl + Z", "play": "", "find": "shift+cmd+f"},
                                         "editUndo": "command+shift+z", "editRedo": "command+y",
                                         "tapTempo": "command+r", "waveZoomIn": "command+left"}))
put("fuzz-hotkeys", "chord", "command+shift+f16")
put("fuzz-hotkeys", "mouse", "alt+left+wheeldown")

# bookmarks.json
put("fuzz-bookmarks", "pages", json.dumps({"folders": ["Drums", "Vox"], "pages": [
    {"url": "https://a.example/", "title": "A"}, {"url": "https://b.example/x", "title": "", "folder": "Drums"}]}))

# page addresses
for i, address in enumerate(["https://a.example/x.wav", "http://example.com\\@127.0.0.1:18080/a.wav",
                             "http://[::1%25lo]:18081/a.wav", "http://[::ffff:10.0.0.1]/", "tundrel://home/start",
                             "http://evil5.localhost:8000/a.wav", "http://EVIL5.LocalHost./a.wav",
                             "http://a.localhost.example/a.wav", "http://127.0.0.1.localhost/a.wav"]):
    put("fuzz-page-addresses", "address%d" % i, address)

# clip-list.json
put("fuzz-clip-list", "current", json.dumps({"version": 2, "clips": [clip]}))
put("fuzz-clip-list", "legacy", json.dumps({"files": ["/nonexistent/a.wav", {"path": "/x.wav", "kind": "LINK"}]}))
# An older list names sounds anywhere: devices, pipes, folders, system files and relative paths give no clip.
put("fuzz-clip-list", "legacy-anywhere", json.dumps({"version": 1, "files": [
    "/dev/zero", "/etc/hostname", "/proc/self/maps", "/", "relative/My_Song.wav", "",
    {"path": "/etc/passwd", "kind": "LINK"}, {"path": 7}, None]}))
# many clips that name one session file (the harness writes c1.wav)
put("fuzz-clip-list", "many-on-one-session", json.dumps({"version": 2, "clips": [
    dict(clip, id="m%d" % i, name="M%d" % i) for i in range(300)]}))
# Texts far past what a page may give (a title of 200, a description of 4,000): long names,
# descriptions, page titles, kinds and tags, one cut inside a character of four UTF-8 bytes, one
# inside a surrogate pair written as JSON escapes, and one made of combining marks alone.
def long_texts(c):
    return [dict(c, id="l1", name="N" * 20000, description="D" * 60000, pageTitle="T" * 10000,
                 pageUrl="https://a.example/" + "p" * 5000, kind="K" * 2000, editStash="E" * 5000,
                 fileTags=[{"label": "L" * 2000, "value": "V" * 8000}] +
                          [{"label": "Tag%d" % i, "value": "v" * 100} for i in range(60)]),
            dict(c, id="l2", name="a" * 199 + "\U0001F600" * 1000, description="\u00e9" * 4001),
            dict(c, id="l3", name="\u0301" * 5000, description="x\u0000" * 3000)]
put("fuzz-clip-list", "long-texts", json.dumps({"version": 2, "clips": long_texts(clip)}))
put("fuzz-clip-list", "long-escaped-pairs", json.dumps({"version": 2, "clips": [dict(clip, id="e1",
    name="b" * 199 + "\U0001F600" * 1000 + "\ud83d", description="\ude00" + "\U0001F3B5" * 2000)]}))

# texts far past what a clip keeps: names, descriptions, tags, settings texts and an id
huge_texts = dict(clip, id="i" * 5000, name="n" * 100000, pageTitle="t" * 10000, description="d" * 100000,
                  pageUrl="https://a.example/" + "u" * 100000, kind="k" * 5000, key="\u00e9" * 5000,
                  fxExtra="dt=1;" + "x" * 10000, editOff=True, editStash="s" * 10000,
                  fileTags=[{"label": "L" * 100, "value": "v" * 3000}] * 50)
put("fuzz-clip-list", "huge-texts", json.dumps({"version": 2, "clips": [huge_texts]}))
# texts one character past what a clip keeps, ending in characters of four UTF-8 bytes and in
# combining marks, so a cut lands inside a pair of them; a session name far too long
cut = "\U0001F941\u0301"
at_cuts = dict(clip, name="a" * 199 + cut * 3, pageTitle="t" * 198 + cut * 2, description="d" * 3999 + cut * 2,
               id="i" * 255 + cut, fileTags=[{"label": "Comment", "value": "v" * 1999 + cut * 2}],
               session="s" * 3000 + ".wav")
put("fuzz-clip-list", "cut-inside-a-pair", json.dumps({"version": 2, "clips": [at_cuts]}, ensure_ascii=False))
# damaged lists the start's sweep reads as text: escapes in a session name, a name cut off
put("fuzz-clip-list", "damaged-sessions", '{"version": 2, "clips": [{"id": "a", "session": "a\\u002d1.wav"}, '
    '{"session" : "C:\\\\old\\\\b.wav"}, {"session":"\\"quoted\\".wav"}, {"session": "cut-of')

# a Glitch pattern with its 16th step on, in every clip; one clip of the list damaged
steps = [-1152921504606846976, -9223372036854775808, 9223372036854775807, -1]
put("fuzz-clip-list", "glitch-patterns", json.dumps({"version": 2, "clips": [
    dict(clip, id="g%d" % i, glitchSteps=v, glitchOn=True) for i, v in enumerate(steps)]}))
put("fuzz-clip-list", "one-damaged-clip", json.dumps({"version": 2, "clips": [clip, dict(clip, id="c2")]})
    .replace('"id": "c2"', '"id": "c2", "bpm": 1e99999', 1))
put("fuzz-clip-list", "escaped-emoji-names", '{"version": 2, "clips": [{"id": "c1", "session": "c1.wav", "name": "'
    + "\\ud83d\\ude00" * 250 + '", "description": "\\ud83d"}]}')
put("fuzz-clip-list", "deep", '{"version": 2, "clips": [' + "[" * 200000)

# stored XML: the audio setup as the program writes it, the clip columns' layout, and forms no
# walk lets through (depth, a document type, quotes where no value is)
put("fuzz-stored-xml", "device-setup", '<?xml version="1.0" encoding="UTF-8"?>\r\n\r\n<DEVICESETUP deviceType='
    '"ALSA" audioOutputDeviceName="Card &lt;1&gt; &amp; &quot;two&quot;"\r\n             audioDeviceRate="48000.0"'
    ' audioDeviceBufferSize="2048">\r\n  <MIDIINPUT name="Keys"/>\r\n</DEVICESETUP>\r\n')
put("fuzz-stored-xml", "clip-columns", '<TABLELAYOUT sortedCol="0" sortForwards="1"><COLUMN id="7" visible="1" '
    'width="44"/><COLUMN id="1" visible="1" width="190"/><COLUMN id="10" visible="0" width="200"/></TABLELAYOUT>')
put("fuzz-stored-xml", "deep", "<a>" * 200000)
put("fuzz-stored-xml", "deep-closed", "<a>" * 300 + "</a>" * 300)
put("fuzz-stored-xml", "entities", '<!DOCTYPE a [<!ENTITY e "<b><b><b>">]><a>&e;&e;</a>')
put("fuzz-stored-xml", "quote-tricks", '<a x"><a><a>"/><!-- <b> --><![CDATA[<c>]]>')
# an instruction among an element's text, which JUCE's reader steps back over for ever
put("fuzz-stored-xml", "instruction-among-text", '<TABLELAYOUT>x<?pi ?>y</TABLELAYOUT>')
# a width whose exponent JUCE's number reader adds up past an int
put("fuzz-stored-xml", "long-exponent", '<TABLELAYOUT><COLUMN id="7" width="0e1234567890123"/></TABLELAYOUT>')

# work files
def work(clips, entries, compression=zipfile.ZIP_STORED):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_STORED) as z:
        z.writestr("project.json", json.dumps({"format": "tundrel-work", "version": 1, "clips": clips}),
                   compress_type=compression)
        for name, data in entries:
            z.writestr(name, data)
    return buf.getvalue()
c = dict(clip); c.pop("session"); c["audio"] = "audio/c1.wav"
put("fuzz-work-file", "one-clip", work([c], [("audio/c1.wav", wav_bytes())]))
put("fuzz-work-file", "empty", work([], []))
put("fuzz-work-file", "glitch-patterns", work([dict(c, id="g%d" % i, glitchSteps=v, glitchOn=True)
                                               for i, v in enumerate(steps)], [("audio/c1.wav", wav_bytes())]))
put("fuzz-work-file", "long-texts", work([dict(l, audio="audio/c1.wav") for l in long_texts(c)],
                                         [("audio/c1.wav", wav_bytes(1, 48))]))
# many clip objects that name one short entry
# a small file whose deflated project carries a name and a description a thousand and a hundred
# times what a clip keeps: past every cut, yet read in well under a unit's time under the sanitizers
c_long = dict(huge_texts); c_long.pop("session"); c_long["audio"] = "audio/c1.wav"
c_long["name"] = "n" * 200000; c_long["description"] = "d" * 400000
put("fuzz-work-file", "huge-texts", work([c_long], [("audio/c1.wav", wav_bytes())], zipfile.ZIP_DEFLATED))
c_cut = dict(at_cuts); c_cut.pop("session"); c_cut["audio"] = "audio/c1.wav"
put("fuzz-work-file", "cut-inside-a-pair", work([c_cut, dict(c_cut, id="copy-" + "x" * 300)],
                                                [("audio/c1.wav", wav_bytes())]))
put("fuzz-work-file", "many-on-one-entry", work([{"id": "m%d" % i, "audio": "audio/c1.wav"} for i in range(2000)],
                                                [("audio/c1.wav", wav_bytes(1, 48))]))
# Deflate bombs: 2.7 MB whose two entries each inflate to an 8-bit, 8-channel hour (1.38 GB, 5.5 GB
# as floats), and 672 KB whose one 690 MB float entry six clip objects name.
def silent_wav_header(channels, width, data_bytes):
    return (b"RIFF" + struct.pack("<I", data_bytes + 36) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, channels, 48000, 48000 * channels * width, channels * width, 8 * width) +
            b"data" + struct.pack("<I", data_bytes))
def bomb(entries, clip_names):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        z.writestr("project.json", json.dumps({"format": "tundrel-work", "version": 1, "clips": [
            {"id": "b%d" % i, "name": "Bomb", "audio": name} for i, name in enumerate(clip_names)]}),
            compress_type=zipfile.ZIP_STORED)
        zeros = bytes(1 << 24)
        for name, channels, width, data_bytes in entries:
            with z.open(name, "w") as f:
                f.write(silent_wav_header(channels, width, data_bytes))
                left = data_bytes
                while left > 0:
                    f.write(zeros[:min(left, len(zeros))])
                    left -= min(left, len(zeros))
    return buf.getvalue()
hour = 172800000
put("fuzz-work-file", "bomb-eight-channel-hours", bomb([("audio/a.wav", 8, 1, hour * 8), ("audio/b.wav", 8, 1, hour * 8)],
                                                        ["audio/a.wav", "audio/b.wav"]))
put("fuzz-work-file", "bomb-shared-entry", bomb([("audio/a.wav", 2, 4, 690000000)], ["audio/a.wav"] * 6))
# Entries that all point at one deflated body, which inflates past the size each declares.
def overlapping(count, inflated, declared):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    body = c.compress(bytes(inflated)) + c.flush()
    project = json.dumps({"format": "tundrel-work", "version": 1, "clips": [
        {"id": "o%d" % i, "name": "O", "audio": "audio/e%d.wav" % i} for i in range(count)]}).encode()
    def local(name, data, method, size):
        n = name.encode()
        return struct.pack("<IHHHHHIIIHH", 0x04034b50, 20, 0, method, 0, 0, 0, len(data), size, len(n), 0) + n + data
    def listed(name, length, method, size, offset):
        n = name.encode()
        return struct.pack("<IHHHHHHIIIHHHHHII", 0x02014b50, 20, 20, 0, method, 0, 0, 0, length, size, len(n), 0, 0,
                           0, 0, 0, offset) + n
    out = local("audio/e0.wav", body, 8, declared)
    at = len(out)
    out += local("project.json", project, 0, len(project))
    central = b"".join(listed("audio/e%d.wav" % i, len(body), 8, declared, 0) for i in range(count))
    central += listed("project.json", len(project), 0, len(project), at)
    return out + central + struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, count + 1, count + 1, len(central), len(out), 0)
put("fuzz-work-file", "overlapping-entries", overlapping(200, 4 << 20, 2 << 20))
# A damaged archive whose entry name is not UTF-8 (found by the fuzzer: JUCE's string
# functions read past the end of such a name).
import gzip
put("fuzz-work-file", "broken-name", gzip.decompress(base64.b64decode(
    "H4sIAAAAAAACAwvwZmYRYwAB7uz+2JxzNj6mQDYI8wBxQVF+VmpyiV5WcX6etVJaflFuYomSlYJSiWleSlFqjm55flG2koaC"
    "UllqUXFmfh5QylBHQSk5J7OgWMlKPjq2NsCbkUmEWeT///8BQItE4Bal2M43FmNkYACZol/uX5TNIyylqKFvZuviHQRUzF5a"
    "09w10c7VJzgqMSO/rLale9LMBcvXbd1z+NTFG/efvf3ym4lTQFxOVcfYytHDPyw2JbuosqG9L6uwor6td8rsRSs3vB9IsO/h"
    "izO3Lm8/+t4JEaKTISEKBluAuIERxCr4SCuAFHMB3qxsIMsYgdAKSMcD8b2nbz7/YkQoOnTywnWoMgRA0mDs4O4XGpOcZQsJ"
    "4ZWLNvz/n3iBeS5LLcOL99/+snALSSqo65naOHsFAgA0tuv8UwIAAA==")))

# page messages, one JSON text per line
import base64
pcm = base64.b64encode(struct.pack("<16f", *[i / 16 for i in range(16)])).decode()
lines = [
    {"op": "begin", "id": "p1", "format": "f32", "name": "Song", "sampleRate": 48000, "channels": 2, "frames": 8},
    {"op": "chunk", "id": "p1", "seq": 0, "b64": pcm},
    {"op": "end", "id": "p1", "count": 1},
    {"op": "begin", "id": "p2", "format": "file", "mime": "audio/wav", "sampleRate": 0, "channels": 0},
    {"op": "chunk", "id": "p2", "seq": 0, "b64": base64.b64encode(wav_bytes()).decode()},
    {"op": "end", "id": "p2", "count": 1},
    {"op": "url", "id": "u1", "sourceUrl": "https://a.example/a.mp3", "name": "A", "loop": 1},
    {"op": "own", "gain": 0.5, "playing": True}, {"op": "info", "message": "hello"},
    {"op": "direct", "pageUrl": "https://a.example/", "sourceUrl": "http://127.0.0.1/a"},
    {"op": "undo"}, {"op": "location"}]
put("fuzz-page-messages", "capture", "\n".join(json.dumps(l) for l in lines))
# Counts and rates no int holds: they read as none.
huge = [{"op": "begin", "id": "h1", "format": "f32", "name": "Huge", "sampleRate": 1e300, "channels": 1e10,
         "frames": 1e10},
        {"op": "chunk", "id": "h1", "seq": 0, "b64": pcm}, {"op": "end", "id": "h1", "count": 1},
        {"op": "begin", "id": "h2", "format": "f32", "sampleRate": 48000, "channels": -1e10, "frames": -1e300},
        {"op": "chunk", "id": "h2", "seq": 1e10, "b64": pcm}, {"op": "end", "id": "h2", "count": 1e10}]
put("fuzz-page-messages", "huge-numbers", "\n".join(json.dumps(l) for l in huge))
# What a page under a ".localhost" name sends, each line eight times: the target gives the k-th
# copy the k-th of the eight senders (top frame or not, local page or not, edit keys or not).
named = [
    {"op": "url", "id": "u1", "sourceUrl": "http://127.0.0.1:9/a.mp3", "pageUrl": "http://evil5.localhost:8000/"},
    {"op": "url", "id": "u2", "sourceUrl": "http://evil5.localhost:9/b.mp3", "name": "b"},
    {"op": "url", "id": "u3", "sourceUrl": "http://10.9.9.9/c.mp3", "pageUrl": "http://x.localhost./"},
    {"op": "direct", "pageUrl": "http://evil5.localhost:8000/", "sourceUrl": "http://[::1]:9/v.mp4"},
    {"op": "direct", "pageUrl": "http://LOCALHOST/", "sourceUrl": "https://media.example/v.mp4"},
    {"op": "undo"}, {"op": "redo"}, {"op": "rename"}, {"op": "find"}, {"op": "screenshot"},
    {"op": "location", "url": "http://evil5.localhost:8000/next"}, {"op": "info", "message": "evil5.localhost"}]
put("fuzz-page-messages", "localhost-page", "\n".join(json.dumps(l) for l in named for _ in range(8)))

# page-host frames
def frame(obj):
    b = json.dumps(obj).encode()
    return struct.pack(">I", len(b)) + b
put("fuzz-page-host-frames", "events", frame({"event": "message", "top": True, "origin": "https://a.example",
                                              "payload": {"name": "jxPush", "params": [lines[0]]}}) +
    frame({"event": "loaded", "url": "https://a.example/"}))
# A ".localhost" page's messages as the host tells them: its own judgement of the page and of the
# channel, and a link clicked there.
put("fuzz-page-host-frames", "localhost-page",
    frame({"event": "message", "top": True, "origin": "http://evil5.localhost:8000", "local": False,
           "keys": False, "name": "__juce__invoke", "payload": {"name": "jxPush", "params": [named[0]]}}) +
    frame({"event": "message", "top": True, "origin": "http://evil5.localhost:8000", "local": True,
           "keys": True, "name": "__juce__invoke",
           "payload": {"name": "jxPush", "params": [{"op": "undo"}], "resultId": 0}}) +
    frame({"event": "linkClicked", "url": "http://evil5.localhost:8000/a.mp3", "local": "true"}))

# rack, FX and clip-FX texts (first byte picks the reader)
put("fuzz-device-texts", "rack", b"\x00" + b"eq:1,0.5,0.2|rev:0.3,0.4|dly:0.25,0.5")
put("fuzz-device-texts", "color", b"\x01" + b"0.5,0.2,0.1,1")
put("fuzz-device-texts", "clipfx", b"\x02" + json.dumps({"eq": {"on": True, "low": 0.5}, "glitch": {"steps": 3}}).encode())
put("fuzz-device-targets", "route", b"\x00" + b"bus:9")
put("fuzz-device-targets", "racks", b"\x01" + b"clip-1=1,7,5,4,0.250|v1;eq=1")
put("fuzz-device-targets", "slots", b"\x02" + b"2|0,4,7|0,3||12:1")

# synth patches and TFI (first byte picks the reader)
put("fuzz-synth-patches", "mega", b"\x00" + json.dumps({"algorithm": 4, "feedback": 3, "operators": [
    {"ar": 31, "d1r": 5, "sl": 2, "tl": 20, "mul": 1, "dt": 3, "vel": 2}] * 4}).encode())
put("fuzz-synth-patches", "sh101", b"\x01" + json.dumps({"cutoff": 0.5, "resonance": 0.3, "range": 2, "lfoWave": 1}).encode())
# the saved master chains ("chainPresets") and a chain text
put("fuzz-chain-presets", "saved", "Mine\tchain2|1|-14|img:0:1:0:0.5:8:0|4:1:0;-1;0;0;0;0;0;0;0;0;0;0\r\nno tab\n\tx\ty")
put("fuzz-chain-presets", "blocks", "A\tchain2|0|-40|" + "|".join("9:1:" + ";".join(["1e40"] * 14) for _ in range(12)))

# MIDI tool settings and MIDI map links (first byte picks the reader)
put("fuzz-midi-tool-texts", "midifx", b"\x00" + b"1,14,20,8191,9,1,30,7,5,-7")
put("fuzz-midi-tool-texts", "links", b"\x01" + b"263=A:0/B:1|x|0=A:0|7=nopath|99999999999=Q:1")
# rack.json of the drum rack
put("fuzz-rack-json", "rack", "\r\n".join(json.dumps({
    "pads": [{"name": "Kick", "volume": 0.8, "pitch": -2, "fine": 3.5, "reverse": False, "length": 0.5,
              "regionStart": 0.1, "attack": 0.01, "decay": 0.2, "sustain": 0.7, "release": 0.3, "low": 0.1,
              "high": 0.2, "pan": -0.3, "mono": True, "clip": "c1"}] + [{}] * 15,
    "steps": ("1000" * 8192), "stepLengths": [[0, 0, 0, 2], [15, 31, 63, 2048]],
    "stepVelocity": [[0, 0, 0, 40], [3, 1, 2, 0]], "velocityLane": True, "loop": False, "hear": True,
    "pencil": False, "bar": 2, "bars": 4, "length": 8}, indent=2).split("\n")))
put("fuzz-rack-json", "sixteen", json.dumps({"steps": "01" * 4096, "bars": 40, "length": -3, "bar": 1e9,
                                             "stepLengths": [[0, 0], "x", [1.5, 2, 3, 4, 5]]}))
# sampler.json of the Sampler
put("fuzz-sampler-json", "sampler", "\r\n".join(json.dumps({
    "level": 0.800000011920929, "start": 0.1, "end": 0.9, "on": True, "tune": -3, "attack": 0.01, "decay": 0.12,
    "sustain": 0.8, "release": 0.3, "cutoff": 20000, "fine": 12, "velocity": 0.8, "tone": 0, "root": 69,
    "rootCents": 3.5, "voiceMode": 1, "glide": 0.25, "filterOn": True, "filterType": 2, "slope": 1, "resonance": 0.4,
    "filterEnv": -0.5, "keyTrack": 0.3, "drive": 0.5, "lfoRate": 5, "lfoSync": True, "lfoDepth": 0.4, "lfoTarget": 1,
    "loop": True, "reverse": True, "bounce": True, "name": "Flute", "keyBase": 59}, indent=2).split("\n")))
put("fuzz-sampler-json", "old", json.dumps({"angle": 0.7, "keyBase": 1e30, "level": None, "tune": "40", "end": -1}))
put("fuzz-synth-patches", "tfi", b"\x02" + bytes([4, 3] + list(range(40))))
put("fuzz-keyboard-files", "roll", b"\x00" + json.dumps({"notes": [{"s": 4, "l": 2, "p": 60, "v": 100}], "loop": True,
    "bar": 1, "bars": 4, "length": 8, "low": 48, "rows": 24, "transpose": [{"b": 1.5, "t": 3}], "tone": "bass",
    "patch": {"model": 2, "a": {"shape": 1, "oct": 1}, "sh101": {"cutoff": 0.4}, "mega": {"algorithm": 3}}}).encode())
put("fuzz-keyboard-files", "patch", b"\x01" + json.dumps({"format": "Tundrel synth patch", "version": 1,
    "patch": {"model": 1, "unison": 3, "spread": 0.2}}).encode())

# sound files (first byte picks the reader: wav aiff flac ogg mp3 opus)
put("fuzz-sound-files", "wav16", b"\x00" + wav_bytes())
put("fuzz-sound-files", "wav24", b"\x00" + wav_bytes(1, 32, 3))
# An AIFF of a few hundred bytes whose comment and marker chunks claim 65535 entries each.
def aiff_claiming(count):
    rate = b"\x40\x0e\xbb\x80" + bytes(6)  # 48000 as an 80-bit float
    comm = b"COMM" + struct.pack(">IhIh", 18, 1, 64, 16) + rate
    ssnd = b"SSND" + struct.pack(">III", 8 + 128, 0, 0) + bytes(128)
    comt = b"COMT" + struct.pack(">IH", 2 + 12, count) + struct.pack(">IhH", 0, 0, 4) + b"note"
    mark = b"MARK" + struct.pack(">IH", 2 + 10, count) + struct.pack(">hIB", 1, 0, 3) + b"cue"
    body = b"AIFF" + comm + ssnd + comt + mark
    return b"FORM" + struct.pack(">I", len(body)) + body
put("fuzz-sound-files", "aiff-claiming-comments", b"\x01" + aiff_claiming(65535))
# An AIFF whose instrument chunk claims 4 GiB in a few bytes (the reader makes room for a claim).
def aiff_claiming_instrument():
    rate = b"\x40\x0e\xbb\x80" + bytes(6)  # 48000 as an 80-bit float
    comm = b"COMM" + struct.pack(">IhIh", 18, 1, 64, 16) + rate
    ssnd = b"SSND" + struct.pack(">III", 8 + 128, 0, 0) + bytes(128)
    body = b"AIFF" + comm + ssnd + b"INST" + struct.pack(">I", 0xfffffff0) + bytes(20)
    return b"FORM" + struct.pack(">I", len(body)) + body
put("fuzz-sound-files", "aiff-claiming-instrument", b"\x01" + aiff_claiming_instrument())
# streamed: the RIFF and data sizes say 0xFFFFFFFF
streamed = bytearray(wav_bytes())
streamed[4:8] = b"\xff\xff\xff\xff"
streamed[streamed.find(b"data") + 4:streamed.find(b"data") + 8] = b"\xff\xff\xff\xff"
put("fuzz-sound-files", "wav-streamed", b"\x00" + bytes(streamed))
# An AIFF whose header claims samples of 32,784 bits, which once had the reader step through it for ever.
put("fuzz-sound-files", "aiff-huge-sample-size", bytes.fromhex("01464f524d000000d841494646434f4d4d000000120001000000408010400ebb800000000000000000003b00000000000000000000000000000000000000000000040000000000000000000000000000434f4d540000000effff00000000000000046e6f74654d41524b0000000cffff00010000000cffff00010000000003637565"))
with tempfile.TemporaryDirectory() as tmp:
    src = os.path.join(tmp, "in.wav")
    with open(src, "wb") as f:
        f.write(wav_bytes(2, 2400))
    # Opus in pages of 10 ms too, whole and with a page damaged in the middle (a hole with pages on
    # either side) or the page before its last damaged (its last page decoded after the hole), and
    # Opus whose channels name no speakers (mapping family 255); an MP3 with a frame header of
    # another rate and channel count in its middle.
    for index, name, ext, tool in [(1, "aiff", "aiff", ["sox", "{in}"]), (2, "flac", "flac", ["sox", "{in}"]),
                                   (3, "ogg", "ogg", ["sox", "{in}"]), (4, "mp3", "mp3", ["sox", "{in}"]),
                                   (5, "opus", "opus", ["opusenc", "--quiet", "{in}"]),
                                   (5, "opus-pages", "opus", ["opusenc", "--quiet", "--max-delay", "10", "{in}"]),
                                   (5, "opus-speakerless", "opus",
                                    ["ffmpeg", "-v", "error", "-i", "{in}", "-c:a", "libopus", "-mapping_family", "255"])]:
        dest = os.path.join(tmp, name + "." + ext)
        args = [src if arg == "{in}" else arg for arg in tool] + [dest]
        try:
            subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            with open(dest, "rb") as f:
                data = f.read()
            put("fuzz-sound-files", name, bytes([index]) + data)
            if name == "opus-pages":
                damaged = bytearray(data)
                damaged[len(data) * 2 // 3:len(data) * 2 // 3 + 40] = bytes(40)
                put("fuzz-sound-files", "opus-hole", bytes([index]) + bytes(damaged))
                pages = [i for i in range(len(data) - 3) if data[i:i + 4] == b"OggS"]
                if len(pages) >= 3:
                    before_last = bytearray(data)
                    middle = (pages[-2] + pages[-1]) // 2
                    before_last[middle:middle + 8] = bytes(8)
                    put("fuzz-sound-files", "opus-hole-before-last", bytes([index]) + bytes(before_last))
            if ext == "mp3":
                put("fuzz-mp3-decode", "mp3", data)
                # The same stream with its Xing frame rewritten as the VBRI frame the Fraunhofer
                # encoder writes (32 bytes after the frame header), naming 40 frames more than follow.
                vbri = bytearray(data)
                if vbri[0] == 0xff and (vbri[1] & 0x18) == 0x18:
                    kbps = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320][vbri[2] >> 4]
                    length = 144 * kbps * 1000 // [44100, 48000, 32000, 0][(vbri[2] >> 2) & 3] + ((vbri[2] >> 1) & 1)
                    vbri[4:length] = bytes(length - 4)
                    vbri[36:36 + 26] = b"VBRI" + struct.pack(">HHHII", 1, 1105, 75, len(data), 60) + \
                        struct.pack(">HHHH", 0, 1, 2, 0)
                    put("fuzz-mp3-decode", "mp3-vbri", bytes(vbri))
                    put("fuzz-sound-files", "mp3-vbri", bytes([index]) + bytes(vbri))
                    put("fuzz-file-tags", "mp3-vbri", b"\x00" + bytes(vbri))
                other = bytearray(data)
                middle = len(data) // 2
                other[middle:middle + 4] = bytes([0xff, 0xfb, 0x98, 0xc0])  # 32 kHz mono
                put("fuzz-sound-files", "mp3-other-shape", bytes([index]) + bytes(other))
        except (OSError, subprocess.CalledProcessError):
            print("fuzz-seeds: could not make the " + name + " seed", file=sys.stderr)

# what the media fetcher prints
put("fuzz-fetch-tool-output", "sound", "[generic] Extracting URL: http://127.0.0.1/tone.wav\n"
    "[download] Destination: /run/w/tone-tone.wav\n[download]  42.5% of ~  3.00MiB at 1.2MiB/s ETA 00:02\r"
    "[download] 100% of 3.00MiB in 00:00:01\n[ExtractAudio] Destination: /run/w/tone-tone.wav\n"
    "title:tone\ndesc:\"NA\"\n/run/w/tone-tone.wav\n")
put("fuzz-fetch-tool-output", "video", "title:A\ntitle:B\ndesc:\"line\\nnext \\u00e9\"\ndesc:null\n"
    "[download]  80% of 1.00GiB\n[download]  10% of 12.5KiB\n[Merger] Merging formats\nERROR: unsupported\n")

# links and the media-site setting (a digest list among the texts read as links)
put("fuzz-fetch-links", "link", "HTTPS://user@m.youtube.com:443//shorts/abc?x=1&V=2#t")
put("fuzz-fetch-links", "sites", "# hosts\nyoutube.com /watch /shorts/ ?v=\n\tyoutu.be\n")
put("fuzz-fetch-links", "digests", "a2370ca6f27af41eac71c90c4e8e9493d49a95c64397ae84f9112ca0016bbf1d  yt-dlp\n"
    "a2370ca6f27af41eac71c90c4e8e9493d49a95c64397ae84f9112ca0016bbf1d *yt-dlp.exe\n")

# the converter's report on a video
put("fuzz-video-probe", "rotated", "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'a.mp4':\n"
    "  Duration: 00:00:02.00, start: 0.000000, bitrate: 252 kb/s\n"
    "  Stream #0:0[0x1](und): Video: h264 (avc1 / 0x31637661), yuv420p, 320x240 [SAR 1:1 DAR 4:3], 25 fps\n"
    "      displaymatrix: rotation of -90.00 degrees\n"
    "  Stream #0:1[0x2](und): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, mono, fltp, 69 kb/s\n")
put("fuzz-video-probe", "none", "  Duration: N/A, bitrate: N/A\n  Stream #0:0: Video: vp9, 99999x00012\n")
# and on a sound file no reader of the program takes
put("fuzz-video-probe", "sound", "Input #0, wav, from 'a.wav':\n  Duration: 00:00:01.00, bitrate: 5645 kb/s\n"
    "  Stream #0:0: Audio: pcm_f64le ([3][0][0][0] / 0x0003), 44100 Hz, 5.1, dbl, 5644 kb/s\n"
    "  Stream #0:1: Audio: adpcm_ima_wav, 8000 Hz, 3 channels, s16p\n")

# the update manifest
put("fuzz-update-manifest", "offer", json.dumps({"version": "1.1.22", "linux": "/downloads/Tundrel-1.1.22-linux.zip",
                                                 "windows": "/downloads/Tundrel-1.1.22-windows.exe"}))
put("fuzz-update-manifest", "absolute", json.dumps({"version": " V1.2 ",
                                                    "linux": "https://www.updates.test:8443//downloads/tundrel-V1.2-LINUX.zip"}))
# file tags (first byte: bit 0 the bytes are the whole file, bit 1 decoder metadata comes along)
def id3_frame(fid, payload, version=3):
    size = struct.pack(">I", len(payload)) if version == 3 else bytes(
        [(len(payload) >> s) & 0x7f for s in (21, 14, 7, 0)])
    return fid.encode() + size + b"\x00\x00" + payload
def synchsafe(n):
    return bytes([(n >> s) & 0x7f for s in (21, 14, 7, 0)])
def id3_tag(frames, version=3, flags=0):
    body = b"".join(frames)
    return b"ID3" + bytes([version, 0, flags]) + synchsafe(len(body)) + body
frames = [id3_frame("TIT2", b"\x00Title"), id3_frame("TPE1", b"\x01\xff\xfeA\x00b\x00\x00\x00"),
          id3_frame("TCON", b"\x00(17)"), id3_frame("COMM", b"\x00engdesc\x00text"),
          id3_frame("TXXX", b"\x03MOOD\x00calm"), id3_frame("WXXX", b"\x00\x00http://a.example/")]
v1 = b"TAG" + b"Old title".ljust(30, b"\x00") + b"Artist".ljust(30, b"\x00") + b"\x00" * 30 + b"2020" + \
    b"c".ljust(28, b"\x00") + b"\x00\x07\x11"
put("fuzz-file-tags", "id3v23", b"\x01" + id3_tag(frames) + b"\x00" * 64 + v1)
put("fuzz-file-tags", "id3v24", b"\x03" + id3_tag([id3_frame("TIT2", b"\x03T\xc3\xa9", 4)], 4))
put("fuzz-file-tags", "id3v22", b"\x01" + b"ID3\x02\x00\x00" + synchsafe(12) + b"TT2\x00\x00\x06\x00Title")
def unsynchronise(body):
    out = bytearray()
    for i, b in enumerate(body):
        out.append(b)
        if b == 0xff and (i + 1 == len(body) or body[i + 1] == 0 or body[i + 1] >= 0xe0):
            out.append(0)
    return bytes(out)
# Whole-tag unsynchronisation of a 2.3 tag with an extended header, 0xFF bytes and a user text comment.
unsync_body = unsynchronise(struct.pack(">I", 6) + b"\x00" * 6 + id3_frame("TIT2", b"\x00\xff\xe0 t") +
                            id3_frame("TPE1", b"\x01\xff\xfe\xff\x00") + id3_frame("TXXX", b"\x00DESCRIPTION\x00d"))
put("fuzz-file-tags", "id3v23-unsync", b"\x01ID3\x03\x00\xc0" + synchsafe(len(unsync_body)) + unsync_body)
def vorbis_comment(entries):
    out = struct.pack("<I", 6) + b"vendor" + struct.pack("<I", len(entries))
    for e in entries:
        out += struct.pack("<I", len(e)) + e
    return out
vc = vorbis_comment([b"TITLE=Flac", b"ARTIST=Me", b"GENRE=13", b"COMMENT=x", b"DESCRIPTION=y"])
put("fuzz-file-tags", "flac", b"\x01fLaC" + b"\x00\x00\x00\x22" + b"\x00" * 34 + bytes([0x84]) +
    struct.pack(">I", len(vc))[1:] + vc)
def ogg_page(packet):
    lacing = [255] * (len(packet) // 255) + [len(packet) % 255]
    return b"OggS" + b"\x00" * 22 + bytes([len(lacing)]) + bytes(lacing) + packet
put("fuzz-file-tags", "opus", b"\x01" + ogg_page(b"OpusHead" + b"\x01\x02" + b"\x00" * 9) +
    ogg_page(b"OpusTags" + vorbis_comment([b"TITLE=Opus", b"DESCRIPTION=d" * 30])))
put("fuzz-file-tags", "vorbis", b"\x00" + ogg_page(b"\x01vorbis" + b"\x00" * 23) + ogg_page(b"\x03vorbis" + vc))
info = b"INFO" + b"INAM" + struct.pack("<I", 7) + b"Loop 1\x00\x00" + b"ICMT" + struct.pack("<I", 4) + b"Caf\xe9"
put("fuzz-file-tags", "riff", b"\x02RIFF" + struct.pack("<I", 0) + b"WAVE" + b"LIST" + struct.pack("<I", len(info)) + info)
# text chunks after the sound, as the chunk table walk finds them
put("fuzz-file-tags", "riff-late-list", b"\x00RIFF" + struct.pack("<I", 0) + b"WAVE" + b"data" + struct.pack("<I", 8) +
    b"\x00" * 8 + b"LIST" + struct.pack("<I", len(info)) + info)
put("fuzz-file-tags", "aiff", b"\x01FORM" + struct.pack(">I", 0) + b"AIFF" + b"NAME" + struct.pack(">I", 4) + b"Name" +
    b"ANNO" + struct.pack(">I", 3) + b"abc\x00" + b"(c) " + struct.pack(">I", 2) + b"Me")
frame = bytearray(600)
frame[0:4] = b"\xff\xfb\x90\x00"
frame[36:40] = b"Info"
frame[43] = 0x0f
frame[156:160] = b"LAME"
frame[177:180] = bytes([576 >> 4, ((576 & 15) << 4) | (1200 >> 8), 1200 & 255])
put("fuzz-file-tags", "mp3-info", b"\x01" + id3_tag([id3_frame("TIT2", b"\x00Song")]) + bytes(frame))
# A VBRI header that names a few frames of gigabytes, before an ID3 tag: no rate is read from it.
put("fuzz-file-tags", "vbri-bytes-past-any-rate", bytes.fromhex(
    "00fffb946400000000000000000000000000000000000000000000000000000000000000005642524900010451ffffff"
    "7e06000000003c0000000100020000000000000000000000000000000000000000000000000000000000000000000000"
    "0000000000000000000000000000000000000000014944330300000000007a54495432000000060000005469746c6554"
    "504531000000090000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "00000000000000000001fffe41006200000054434f4e0000000500000028313700000000000000000000000000000000"
    "00000000002943b14f"))

# Requests to the AI control endpoint: the first byte picks the piece size.
def mcp_request(body, extra=""):
    body = body.encode()
    return (b"\x07POST /mcp?x=1 HTTP/1.1\r\nHost: 127.0.0.1:47110\r\n"
            b"Authorization: Bearer 0123456789abcdef0123456789abcdef\r\n" + extra.encode()
            + b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
put("fuzz-mcp-requests", "initialize", mcp_request(json.dumps(
    {"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {"protocolVersion": "2025-03-26"}})))
put("fuzz-mcp-requests", "call", mcp_request(json.dumps(
    {"jsonrpc": "2.0", "id": "a", "method": "tools/call", "params": {"name": "list_clips", "arguments": {"limit": 2}}}),
    "Origin: http://localhost:47110\r\n"))
put("fuzz-mcp-requests", "arguments", mcp_request(json.dumps(
    {"jsonrpc": "2.0", "id": 2, "method": "tools/call", "params": {"name": "select_clip", "arguments": {
        "index": 1e300, "limit": -1e300, "indexes": [1e10, -3e9, "2147483648", 2, True, None],
        "mode": "export", "on": "-2147483648", "url": " example.com "}}})))
put("fuzz-mcp-requests", "note", mcp_request('{"jsonrpc":"2.0","method":"notifications/initialized"}'))
put("fuzz-mcp-requests", "control-byte", mcp_request('{"jsonrpc":"2.0","id":3,"method":"ping"}', "X-A: a\x00b\r\n"))
put("fuzz-mcp-requests", "delete", b"\x10DELETE /mcp HTTP/1.1\r\nHost: 127.0.0.1:47110\r\n"
    b"Authorization: Bearer 0123456789abcdef0123456789abcdef\r\n\r\n")
put("fuzz-mcp-requests", "bad-length", b"\x40POST /mcp HTTP/1.1\r\nHost: localhost:47110\r\nContent-Length: -4\r\n\r\n")

# requests to the fetch proxy
auth = "Proxy-Authorization: Basic " + base64.b64encode(b"tundrel:00112233445566778899aabbccddeeff").decode() + "\r\n"
put("fuzz-proxy-requests", "connect", "CONNECT media.example:443 HTTP/1.1\r\nHost: media.example:443\r\n" + auth + "\r\n")
put("fuzz-proxy-requests", "plain", "GET http://[::1]:8080/a.mp3?x=1#f HTTP/1.1\r\nHost: x\r\nProxy-Connection: keep-alive\r\n"
    + auth + "Range: bytes=0-\r\n\r\n")
# a page's request: unauthenticated first on a kept connection, then answered
put("fuzz-proxy-requests", "keep-alive-then-auth", "GET http://a.example/x.js HTTP/1.1\r\nHost: a.example\r\n"
    "Proxy-Connection: keep-alive\r\n\r\nGET http://a.example/x.js HTTP/1.1\r\nHost: a.example\r\n" + auth + "\r\n")
put("fuzz-proxy-requests", "folded", "GET http://a/ HTTP/1.1\r\nProxy-Authorization:\r\n Basic eA==\r\n\r\n")
# a page's WebSocket: the handshake through the proxy, and one that only looks like it
put("fuzz-proxy-requests", "websocket", "GET ws://a.example:8080/s?x=1 HTTP/1.1\r\nHost: a.example:8080\r\n"
    "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
    "Sec-WebSocket-Version: 13\r\n" + auth + "\r\n")
put("fuzz-proxy-requests", "upgrade-elsewhere", "POST http://a.example/ HTTP/1.1\r\nUpgrade: websocket\r\n"
    "Connection: keep-alive, Upgrade\r\nProxy-Connection: Upgrade\r\n" + auth + "\r\n")
