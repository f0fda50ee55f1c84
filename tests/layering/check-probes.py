#!/usr/bin/env python3
"""Compiles probe files as a layer's own sources are compiled: with the command the build gives
one of the layer's sources (compile_commands.json) and from the folder that source is compiled
from, so an include written relative to the file is looked up where the layer's would be.
  check-probes.py BUILD_DIR LAYER:PROBE:EXPECTED...
EXPECTED is "compiles", or the header the compiler must fail to find."""
import json
import os
import shlex
import subprocess
import sys
import tempfile

build = os.path.realpath(sys.argv[1])
probes_dir = os.path.join(os.path.dirname(os.path.realpath(__file__)), "probes")
with open(os.path.join(build, "compile_commands.json")) as f:
    commands = json.load(f)


def layer_command(layer):
    """The compiler's arguments for one source of the layer, and the source."""
    marker = f"/tundrel_{layer}.dir/"
    for entry in commands:
        args = shlex.split(entry["command"])
        if "-o" in args and marker in args[args.index("-o") + 1]:
            return args, entry["file"]
    sys.exit(f"The build compiles no source of the {layer} layer (build first).")


failed = False
for row in sys.argv[2:]:
    layer, probe, expected = row.split(":", 2)
    args, source = layer_command(layer)
    folder = os.path.dirname(source)
    if not os.path.realpath(folder).startswith(build + os.sep):
        # From the source tree an include that walks up reaches every layer's folder.
        print(f"The {layer} layer compiles {source} from the source tree, not from its copy in the build folder.")
        failed = True
        continue
    placed = os.path.join(folder, f"layering-probe-{os.getpid()}-{probe}")
    os.symlink(os.path.join(probes_dir, probe), placed)
    try:
        with tempfile.TemporaryDirectory() as work:
            args = list(args)
            args[args.index("-o") + 1] = os.path.join(work, "probe.o")
            args[args.index("-c") + 1] = placed
            run = subprocess.run(args, cwd=build, capture_output=True, text=True)
    finally:
        os.unlink(placed)
    output = run.stdout + run.stderr
    if expected == "compiles":
        if run.returncode != 0:
            print(f"{probe} does not compile as a source of the {layer} layer:\n{output}")
            failed = True
        else:
            print(f"{probe} compiles as a source of the {layer} layer.")
    elif run.returncode == 0:
        print(f"{probe} compiles as a source of the {layer} layer, which must not find {expected}.")
        failed = True
    elif f"{expected}: No such file or directory" not in output:
        print(f"{probe} fails as a source of the {layer} layer, but not for want of {expected}:\n{output}")
        failed = True
    else:
        print(f"{probe} does not find {expected} as a source of the {layer} layer.")
sys.exit(1 if failed else 0)
