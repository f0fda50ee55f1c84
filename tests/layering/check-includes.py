#!/usr/bin/env python3
"""Checks every header each library's sources read, as the compiler recorded it (ninja's deps log,
or the dependency files beside the objects), by its real path: a library reads only its own
headers and those of the libraries its DEPS reach, of JUCE only the modules it links (the GUI's
only when its own JUCE list names them), and nothing else of the checkout. Unlike a look at the
text of the includes, a macro, a walk up a folder or a path from the root hides nothing.
  check-includes.py MANIFEST SOURCE_DIR BUILD_DIR JUCE_MODULES_DIR"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
import layer_reach  # noqa: E402

manifest, source_dir, build_dir, juce_modules = sys.argv[1:5]
layers = layer_reach.Layers(manifest, source_dir, build_dir, juce_modules)
ours = {name for name in layers.deps if not name.startswith("juce_")}
objects = layer_reach.library_dependencies(build_dir, ours)
if not objects:
    sys.exit(f"No dependencies of the libraries' objects in {build_dir} (build first).")

# One line per source and place it may not read from, with the first header read there.
faults = {}
for obj, (name, headers) in objects.items():
    source = os.path.relpath(layers.realpath(headers[0]), layers.source) if headers else obj
    for header in headers:
        fault = layers.fault(name, header)
        if fault:
            faults.setdefault((source, name, fault[1]), []).append(fault[0])
for (source, name, where), shown in sorted(faults.items()):
    more = f" and {len(shown) - 1} more" if len(shown) > 1 else ""
    print(f"{name} reads {shown[0]}{more}, from {where} (compiling {source}).", file=sys.stderr)
read = len({name for name, _ in objects.values()})
if not faults:
    print(f"The {len(objects)} objects of {read} libraries read only their own headers and those below them.")
sys.exit(1 if faults else 0)
