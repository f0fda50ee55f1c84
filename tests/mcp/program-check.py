#!/usr/bin/env python3
"""Starts the built Tundrel with AI control on and three clips, then checks its MCP endpoint
from outside: the official TypeScript client, curl, a sequential and a concurrent load, the
key's file mode and the log. Usage: program-check.py <Tundrel> <sdk folder>. Needs a display."""
import json, multiprocessing, os, shutil, signal, socket, stat, struct, subprocess, sys, tempfile, threading, time, wave

tundrel, sdk = sys.argv[1], sys.argv[2]
failures = []
if not os.environ.get("DISPLAY") or not os.path.isdir(os.path.join(sdk, "node_modules", "@modelcontextprotocol")):
    print("skipped: needs a display and the client in sdk/node_modules (scripts/setup.sh test installs it)")
    sys.exit(77)


def check(what, ok, got=""):
    print(("ok   " if ok else "FAIL ") + what + ("" if ok else ": " + repr(got)[:300]), flush=True)
    if not ok:
        failures.append(what)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def raw(port, data, read_timeout=20):
    """One request as bytes; the whole reply (the server closes after it)."""
    with socket.create_connection(("127.0.0.1", port), timeout=read_timeout) as s:
        s.sendall(data)
        reply = b""
        while True:
            try:
                chunk = s.recv(65536)
            except (ConnectionResetError, BrokenPipeError):
                break
            if not chunk:
                break
            reply += chunk
    return reply


def status_of(reply):
    try:
        return int(reply.split(b" ", 2)[1])
    except Exception:
        return 0


def curl(*args):
    out = subprocess.run(["curl", "-s", "-i", "--max-time", "20", *args], capture_output=True)
    head, _, body = out.stdout.replace(b"\r\n", b"\n").partition(b"\n\n")
    lines = head.decode(errors="replace").split("\n")
    status = int(lines[0].split(" ")[1]) if lines and lines[0].startswith("HTTP/") else 0
    headers = {l.split(":", 1)[0].lower(): l.split(":", 1)[1].strip() for l in lines[1:] if ":" in l}
    return status, headers, body.decode(errors="replace")


def listen_overflows():
    """How often the kernel found a listener's accept queue full (this network namespace)."""
    try:
        with open("/proc/net/netstat") as f:
            rows = [line.split() for line in f if line.startswith("TcpExt:")]
        return int(dict(zip(rows[0][1:], rows[1][1:])).get("ListenOverflows", 0))
    except (OSError, IndexError, ValueError):
        return 0


def flood(port, stop, count):
    """Connects again and again and says nothing, each connection held a moment."""
    held = []
    while not stop.is_set():
        try:
            s = socket.socket()
            s.settimeout(1)
            s.connect(("127.0.0.1", port))
            held.append(s)
            if len(held) > 2000:
                held.pop(0).close()
            with count.get_lock():
                count.value += 1
        except OSError:
            time.sleep(0.001)
    for s in held:
        s.close()


class Lateness:
    """How late a plain thread that sleeps 10 ms at a time wakes, at worst."""
    def __init__(self):
        self.worst, self.done = 0.0, threading.Event()
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        while not self.done.is_set():
            before = time.monotonic()
            time.sleep(0.01)
            self.worst = max(self.worst, time.monotonic() - before - 0.01)

    def stop(self):
        self.done.set()
        self.thread.join()
        return self.worst


def cpu_pressure_s():
    """Seconds in which some task of the machine waited for a core, since boot; None where the
    kernel does not tell."""
    try:
        with open("/proc/pressure/cpu") as f:
            for line in f:
                if line.startswith("some "):
                    return int(line.rsplit("total=", 1)[1]) / 1e6
    except (OSError, ValueError, IndexError):
        pass
    return None


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def write_tone(path, seconds):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(48000)
        w.writeframes(b"".join(struct.pack("<h", (i * 37) % 2000 - 1000) for i in range(int(48000 * seconds))))


work = tempfile.mkdtemp(prefix="tundrel-mcp-")
port = free_port()
key = os.urandom(16).hex()
env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=f"{work}/config", XDG_DATA_HOME=f"{work}/data",
           XDG_RUNTIME_DIR=f"{work}/run")
env.pop("DBUS_SESSION_BUS_ADDRESS", None)
library = f"{work}/config/Tundrel"
os.makedirs(library)
os.makedirs(f"{work}/run", mode=0o700)
# The list names saved files, which the program reads only from its save folders.
os.makedirs(f"{work}/music/Tundrel")
with open(f"{work}/config/user-dirs.dirs", "w") as f:
    f.write(f'XDG_MUSIC_DIR="{work}/music"\n')
sounds = []
for i in range(3):
    sounds.append(f"{work}/music/Tundrel/tone{i}.wav")
    write_tone(sounds[-1], 0.5 + i * 0.25)
with open(f"{library}/session.json", "w") as f:
    json.dump({"mcpOn": True, "mcpPort": str(port), "mcpKey": key}, f)
with open(f"{library}/clip-list.json", "w") as f:
    json.dump({"files": sounds}, f)

# A sound server of the check's own, with a sink that plays into nothing: play answers only for
# sound that goes out.
os.makedirs(f"{work}/pulse", mode=0o700)
server_socket = f"{work}/pulse/native"
with open(f"{work}/pulse/script.pa", "w") as f:
    f.write("load-module module-null-sink sink_name=check_sink rate=48000 channels=2\n"
            f"load-module module-native-protocol-unix auth-anonymous=1 socket={server_socket}\n"
            "set-default-sink check_sink\n")
with open(f"{work}/pulse/client.conf", "w") as f:
    f.write("autospawn = no\n")
env["PULSE_SERVER"] = f"unix:{server_socket}"
env["PULSE_CLIENTCONFIG"] = f"{work}/pulse/client.conf"
sound_server = subprocess.Popen(["pulseaudio", "-n", "-F", f"{work}/pulse/script.pa", "--daemonize=no",
                                 "--exit-idle-time=-1", "--use-pid-file=no", "--system=no"],
                                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
for _ in range(100):
    if os.path.exists(server_socket):
        break
    time.sleep(0.1)
check("the check's sound server is up", os.path.exists(server_socket))

program = subprocess.Popen([tundrel], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
auth = f"Authorization: Bearer {key}"
url = f"http://127.0.0.1:{port}/mcp"
ping = json.dumps({"jsonrpc": "2.0", "id": 1, "method": "ping"})
try:
    deadline = time.time() + 90
    up = False
    while time.time() < deadline and program.poll() is None:
        try:
            if curl("-H", auth, "-H", "Content-Type: application/json", "-d", ping, url)[0] == 200:
                up = True
                break
        except Exception:
            pass
        time.sleep(0.5)
    check("the program answers on its port", up)
    if not up:
        raise SystemExit(1)

    # The clips arrive from the list file after the server runs; wait for all three.
    def tool(name, arguments):
        body = json.dumps({"jsonrpc": "2.0", "id": 2, "method": "tools/call",
                           "params": {"name": name, "arguments": arguments}})
        status, _, text = curl("-H", auth, "-H", "Content-Type: application/json", "-d", body, url)
        return json.loads(text)["result"] if status == 200 else None
    for _ in range(60):
        state = tool("get_state", {})
        if state and "Clips: 3" in state["content"][0]["text"]:
            break
        time.sleep(0.5)
    check("three clips are listed", state and "Clips: 3" in state["content"][0]["text"], state)

    quiet_started = time.time()
    node = subprocess.run(["node", f"{sdk}/sdk-check.mjs", str(port), key, "3"], capture_output=True, text=True,
                          timeout=120)
    quiet_took = time.time() - quiet_started
    print(node.stdout, end="")
    check("the official client's checks", node.returncode == 0, node.stderr[-2000:])

    status, headers, body = curl("-H", "Content-Type: application/json", "-d", ping, url)
    check("no key: 401 with WWW-Authenticate: Bearer and its body",
          status == 401 and headers.get("www-authenticate") == "Bearer"
          and body == '{"error":"The key is missing or wrong."}', (status, headers, body))
    status, _, body = curl("-H", auth, "-H", "Origin: https://127.0.0.1", "-d", ping, url)
    check("an https Origin: 403", status == 403 and body == "{\"error\":\"Web pages may not use Tundrel's AI control.\"}",
          (status, body))
    status, _, _ = curl("-H", auth, "-H", "Host: evil.example", "-d", ping, url)
    check("a foreign Host: 403", status == 403, status)
    status, _, _ = curl("-H", auth, "-d", ping, f"http://127.0.0.1:{port}/MCP")
    check("/MCP: 404", status == 404, status)
    status, headers, _ = curl("-H", auth, url)
    check("GET with the key: 405 with Allow: POST", status == 405 and headers.get("allow") == "POST", (status, headers))
    status, headers, body = curl("-H", auth, "-d", '{"jsonrpc":"2.0","method":"notifications/initialized"}', url)
    check("a notification: 202 with Content-Length 0",
          status == 202 and headers.get("content-length") == "0" and body == "" and "mcp-session-id" not in headers,
          (status, headers, body))
    status, headers, body = curl("-H", auth, "-d", json.dumps(
        {"jsonrpc": "2.0", "id": 5, "method": "initialize", "params": {"protocolVersion": "1999-01-01"}}), url)
    check("initialize with 1999-01-01 answers 2025-06-18",
          status == 200 and json.loads(body)["result"]["protocolVersion"] == "2025-06-18" and headers.get("mcp-session-id"),
          (status, body))

    head = f"POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n{auth}\r\nContent-Length: %d\r\n\r\n"
    limit = 4194304
    reply = raw(port, (head % limit).encode() + b" " * limit)
    check("4194304 body bytes are read whole (400: not JSON-RPC)", status_of(reply) == 400 and b"-32700" in reply,
          reply[:200])
    reply = raw(port, (head % (limit + 1)).encode() + b" " * (limit + 1))
    check("one byte more: 413", status_of(reply) == 413, reply[:200])
    reply = raw(port, (head.replace("%d", "-5")).encode())
    check("a negative Content-Length: 400", status_of(reply) == 400, reply[:200])

    # Load: sequential requests, then 50 connections at once; the memory settles.
    request = (f"POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n{auth}\r\nContent-Length: {len(ping)}\r\n\r\n"
               + ping).encode()
    for _ in range(1000):
        raw(port, request)
    before = rss_kib(program.pid)
    good = sum(1 for _ in range(9000) if status_of(raw(port, request)) == 200)
    after = rss_kib(program.pid)
    check("10000 sequential requests answered", good == 9000, good)
    check("the memory stays flat over them (KiB growth)", after - before < 16384, (before, after))

    results = []

    def one():
        try:
            results.append(status_of(raw(port, request, 60)))
        except OSError as e:
            results.append(str(e))
    threads = [threading.Thread(target=one) for _ in range(50)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    check("50 concurrent connections each answered 200", results.count(200) == 50, results)
    # 200 clients that send a request a byte a second, connecting again whenever the program
    # closes on them: the official client's checks still pass, and as quickly as before.
    trickling = threading.Event()

    def trickle():
        while not trickling.is_set():
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
                    s.settimeout(1)
                    for byte in request:
                        if trickling.is_set():
                            break
                        s.sendall(bytes([byte]))
                        try:
                            if s.recv(1) == b"":
                                break
                        except socket.timeout:
                            pass
            except OSError:
                time.sleep(0.1)
    slow = [threading.Thread(target=trickle) for _ in range(200)]
    for t in slow:
        t.start()
    time.sleep(2)
    started = time.time()
    node = subprocess.run(["node", f"{sdk}/sdk-check.mjs", str(port), key, "3"], capture_output=True, text=True,
                          timeout=120)
    took = time.time() - started
    trickling.set()
    for t in slow:
        t.join()
    check("the official client's checks among 200 slow clients", node.returncode == 0, node.stdout + node.stderr[-2000:])
    # Against the same run without the slow clients, so a busy machine slows both alike; a server
    # that serves one connection at a time takes tens of seconds longer.
    check(f"and in good time ({took:.1f} s against {quiet_took:.1f} s without them)",
          took < 3 * quiet_took + 5, (took, quiet_took))
    check("the program still answers after the load", status_of(raw(port, request)) == 200)
    check("the program still runs", program.poll() is None)

    # A flood of connections that carry no key, about ten thousand a second from several
    # processes, that connect and say nothing: while they fill every free place, a real client
    # between its head and its body must not be the one closed. The official client, run three
    # times meanwhile, is answered each time about as quickly as without the flood. A plain
    # sleeping thread keeps time beside it: when the machine itself is late, the figures are
    # printed and the timing is not judged.
    flood_stop = multiprocessing.Event()
    flood_count = multiprocessing.Value("i", 0)
    flooders = [multiprocessing.Process(target=flood, args=(port, flood_stop, flood_count)) for _ in range(4)]
    for f in flooders:
        f.start()
    lateness = Lateness()
    time.sleep(2)
    counted = flood_count.value
    counted_at = time.time()
    took_each = []
    failed_runs = []
    overflowed_runs = []
    pressed_each = []
    for run in range(3):
        started = time.time()
        pressure_before = cpu_pressure_s()
        overflows_before = listen_overflows()
        node = subprocess.run(["node", f"{sdk}/sdk-check.mjs", str(port), key, "3"], capture_output=True, text=True,
                              timeout=180)
        took_each.append(time.time() - started)
        pressure_after = cpu_pressure_s()
        if pressure_before is not None and pressure_after is not None:
            pressed_each.append(pressure_after - pressure_before)
        if node.returncode != 0:
            failed_runs.append(node.stdout + node.stderr[-1000:])
            overflowed_runs.append(listen_overflows() - overflows_before)
    # A request whose body follows its head 200 ms later, as a client that writes them apart
    # sends it: its head passed the checks, so the flood never takes its place.
    def in_two_parts():
        with socket.create_connection(("127.0.0.1", port), timeout=20) as s:
            head, _, body = request.partition(b"\r\n\r\n")
            s.sendall(head + b"\r\n\r\n")
            time.sleep(0.2)
            s.sendall(body)
            reply = b""
            try:
                while chunk := s.recv(65536):
                    reply += chunk
            except OSError:
                pass
            return status_of(reply)
    two_parts = []
    for _ in range(5):
        try:
            two_parts.append(in_two_parts())
        except OSError as e:
            two_parts.append(str(e))
    rate = (flood_count.value - counted) / (time.time() - counted_at)
    flood_stop.set()
    for f in flooders:
        f.join()
    worst_late = lateness.stop()
    figures = ", ".join(f"{t:.1f} s" for t in took_each)
    # The share of the client's runs in which some task of the machine had no core: the flood's own
    # processes, the program and the client fit the cores of a machine that has them to spare.
    pressed = sum(pressed_each) / sum(took_each) if pressed_each else 0.0
    print(f"a flood of {rate:.0f} key-less connections a second; the official client took {figures} "
          f"({quiet_took:.1f} s without it); a sleeping thread was late by up to {worst_late * 1000:.0f} ms; "
          f"some task waited for a core during {pressed * 100:.0f} % of the runs", flush=True)
    check("the official client's checks pass 3 times of 3 under a connect flood", not failed_runs,
          (failed_runs, "listener overflows in the failed runs", overflowed_runs))
    check("a request sent in two parts 200 ms apart is answered 5 times of 5 under it", two_parts == [200] * 5,
          two_parts)
    if worst_late > 0.25:
        print("skipped: the flood's timing, the machine itself was late", flush=True)
    else:
        # The time in which some task waited for a core is the machine's, not the server's.
        waited = pressed_each if len(pressed_each) == len(took_each) else [0.0] * len(took_each)
        check("and each run takes under 5 s, or at most 2 s more than without the flood, past the machine's waits",
              all(t < 5.0 + w or t < quiet_took + 2.0 + w for t, w in zip(took_each, waited)),
              (took_each, quiet_took, waited))
    check("the program still answers after the flood", status_of(raw(port, request)) == 200)
    # Last, as it leaves a clip picked: play answers as taken although the sound begins later.
    node = subprocess.run(["node", f"{sdk}/sdk-check.mjs", str(port), key, "3", "play"], capture_output=True,
                          text=True, timeout=120)
    print(node.stdout, end="")
    check("the official client plays the picked clip", node.returncode == 0, node.stdout + node.stderr[-2000:])

    key_file = f"{library}/mcp-key"
    check("the key file has mode 0600", os.path.exists(key_file) and stat.S_IMODE(os.stat(key_file).st_mode) == 0o600)
    with open(f"{library}/session.json") as f:
        session = f.read()
    check("session.json holds no key", key not in session and "sealed:" in session, session)
finally:
    program.send_signal(signal.SIGTERM)
    try:
        program.wait(20)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait()

leaks = []
for folder, _, files in os.walk(work):
    for name in files:
        path = os.path.join(folder, name)
        if path.endswith("/mcp-key") or os.path.islink(path):
            continue
        try:
            with open(path, "rb") as f:
                if key.encode() in f.read():
                    leaks.append(path)
        except OSError:
            pass
check("no log or other file holds the key", not leaks, leaks)
sound_server.terminate()
try:
    sound_server.wait(10)
except subprocess.TimeoutExpired:
    sound_server.kill()
shutil.rmtree(work, ignore_errors=True)
sys.exit(1 if failures else 0)
