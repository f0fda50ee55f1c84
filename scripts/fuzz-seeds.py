#!/usr/bin/env python3
"""Writes a small seed corpus for each fuzz target of tests/fuzz into the given folder."""
import base64, io, json, os, struct, subprocess, sys, tempfile, wave, zipfile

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

# bookmarks.json
put("fuzz-bookmarks", "pages", json.dumps({"folders": ["Drums", "Vox"], "pages": [
    {"url": "https://a.example/", "title": "A"}, {"url": "https://b.example/x", "title": "", "folder": "Drums"}]}))

# page addresses
for i, address in enumerate(["https://a.example/x.wav", "http://example.com\\@127.0.0.1:18080/a.wav",
                             "http://[::1%25lo]:18081/a.wav", "http://[::ffff:10.0.0.1]/", "tundrel://home/start"]):
    put("fuzz-page-addresses", "address%d" % i, address)

# clip-list.json
put("fuzz-clip-list", "current", json.dumps({"version": 2, "clips": [clip]}))
put("fuzz-clip-list", "legacy", json.dumps({"files": ["/nonexistent/a.wav", {"path": "/x.wav", "kind": "LINK"}]}))

# work files
def work(clips, entries):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_STORED) as z:
        z.writestr("project.json", json.dumps({"format": "tundrel-work", "version": 1, "clips": clips}))
        for name, data in entries:
            z.writestr(name, data)
    return buf.getvalue()
c = dict(clip); c.pop("session"); c["audio"] = "audio/c1.wav"
put("fuzz-work-file", "one-clip", work([c], [("audio/c1.wav", wav_bytes())]))
put("fuzz-work-file", "empty", work([], []))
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

# page-host frames
def frame(obj):
    b = json.dumps(obj).encode()
    return struct.pack(">I", len(b)) + b
put("fuzz-page-host-frames", "events", frame({"event": "message", "top": True, "origin": "https://a.example",
                                              "payload": {"name": "jxPush", "params": [lines[0]]}}) +
    frame({"event": "loaded", "url": "https://a.example/"}))

# rack, FX and clip-FX texts (first byte picks the reader)
put("fuzz-device-texts", "rack", b"\x00" + b"eq:1,0.5,0.2|rev:0.3,0.4|dly:0.25,0.5")
put("fuzz-device-texts", "color", b"\x01" + b"0.5,0.2,0.1,1")
put("fuzz-device-texts", "clipfx", b"\x02" + json.dumps({"eq": {"on": True, "low": 0.5}, "glitch": {"steps": 3}}).encode())

# synth patches and TFI (first byte picks the reader)
put("fuzz-synth-patches", "mega", b"\x00" + json.dumps({"algorithm": 4, "feedback": 3, "operators": [
    {"ar": 31, "d1r": 5, "sl": 2, "tl": 20, "mul": 1, "dt": 3, "vel": 2}] * 4}).encode())
put("fuzz-synth-patches", "sh101", b"\x01" + json.dumps({"cutoff": 0.5, "resonance": 0.3, "range": 2, "lfoWave": 1}).encode())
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
put("fuzz-synth-patches", "tfi", b"\x02" + bytes([4, 3] + list(range(40))))

# sound files (first byte picks the reader: wav aiff flac ogg mp3 opus)
put("fuzz-sound-files", "wav16", b"\x00" + wav_bytes())
put("fuzz-sound-files", "wav24", b"\x00" + wav_bytes(1, 32, 3))
with tempfile.TemporaryDirectory() as tmp:
    src = os.path.join(tmp, "in.wav")
    with open(src, "wb") as f:
        f.write(wav_bytes(2, 2400))
    for index, ext, tool in [(1, "aiff", ["sox"]), (2, "flac", ["sox"]), (3, "ogg", ["sox"]), (4, "mp3", ["sox"]),
                             (5, "opus", ["opusenc", "--quiet"])]:
        dest = os.path.join(tmp, "out." + ext)
        args = tool + ([src, dest] if tool[0] == "sox" else [src, dest])
        try:
            subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            with open(dest, "rb") as f:
                put("fuzz-sound-files", ext, bytes([index]) + f.read())
        except (OSError, subprocess.CalledProcessError):
            print("fuzz-seeds: could not make a ." + ext + " seed", file=sys.stderr)
