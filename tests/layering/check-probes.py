#!/usr/bin/env python3
"""Compiles probe files as a layer's own sources are compiled: with the command the build gives
one of the layer's sources (compile_commands.json) and from the folder that source is compiled
from, so an include written relative to the file is looked up where the layer's would be. The
headers a probe read are judged by their real paths as the layering test judges the layers'
(layer_reach.py). Also checks that no library of ours compiles a source from src/ itself, where
such an include would reach every layer's folder.
  check-probes.py SOURCE_DIR BUILD_DIR MANIFEST JUCE_MODULES_DIR LAYER:PROBE:EXPECTED...
EXPECTED is "compiles" (and reads only what the layer may), the header the compiler must fail to
find, or "refused:" and a part of a header's path: the compiler does not find that header, or
the layer may not read the one it found."""
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
import layer_reach  # noqa: E402

source_tree = os.path.join(os.path.realpath(sys.argv[1]), "src") + os.sep
build = os.path.realpath(sys.argv[2])
layers = layer_reach.Layers(sys.argv[3], sys.argv[1], build, sys.argv[4])
probes_dir = os.path.join(os.path.dirname(os.path.realpath(__file__)), "probes")
with open(os.path.join(build, "compile_commands.json")) as f:
    commands = json.load(f)


def output_of(args):
    return args[args.index("-o") + 1] if "-o" in args else ""


def layer_command(layer):
    """The compiler's arguments for one source of the layer's folder, and the source."""
    marker = f"/tundrel_{layer}.dir/"
    copy = os.path.join(build, "layer-sources", layer) + os.sep
    for entry in commands:
        args = shlex.split(entry["command"])
        if marker in output_of(args) and entry["file"].startswith(copy):
            return args, entry["file"]
    sys.exit(f"The build compiles no source of the {layer} layer from {copy} (build first).")


failed = False
for entry in commands:
    library = re.search(r"/(tundrel_[A-Za-z0-9_]+)\.dir/", "/" + output_of(shlex.split(entry["command"])))
    if library and entry["file"].startswith(source_tree):
        print(f"{library.group(1)} compiles {entry['file']} from the source tree, not from its copy in the build folder.")
        failed = True

for row in sys.argv[5:]:
    layer, probe, expected = row.split(":", 2)
    args, source = layer_command(layer)
    placed = os.path.join(os.path.dirname(source), f"layering-probe-{os.getpid()}-{probe}")
    os.symlink(os.path.join(probes_dir, probe), placed)
    refusals = []
    try:
        with tempfile.TemporaryDirectory() as work:
            args = list(args)
            args[args.index("-o") + 1] = os.path.join(work, "probe.o")
            args[args.index("-c") + 1] = placed
            depfile = os.path.join(work, "probe.d")
            args[args.index("-c") : args.index("-c")] = ["-MD", "-MF", depfile]
            run = subprocess.run(args, cwd=build, capture_output=True, text=True)
            if run.returncode == 0:
                # The probe itself is the first; what it read follows.
                for header in layer_reach.read_dependency_file(depfile)[1:]:
                    why = layers.refusal(layer, header)
                    if why:
                        refusals.append(why)
    finally:
        os.unlink(placed)
    output = run.stdout + run.stderr
    if expected.startswith("refused:"):
        part = expected[len("refused:") :]
        if run.returncode != 0 and re.search(re.escape(part) + r"[\">]?: No such file or directory", output):
            print(f"{probe} does not find {part} as a source of the {layer} layer.")
        elif run.returncode == 0 and any(part in why for why in refusals):
            print(f"{probe} finds {part} as a source of the {layer} layer, and the layering refuses it: {refusals[0]}.")
        else:
            print(f"{probe} is not refused {part} as a source of the {layer} layer:\n{output}{refusals}")
            failed = True
    elif expected == "compiles":
        if run.returncode != 0:
            print(f"{probe} does not compile as a source of the {layer} layer:\n{output}")
            failed = True
        elif refusals:
            print(f"{probe} compiles as a source of the {layer} layer, but reads what it may not: {refusals}")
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
