"""What a library may read, judged by the real paths of the headers the compiler read for it (its
dependency files), not by the text of its includes, so that no macro, walk up a folder or path
from the root hides one. A header is a library's own or one's it reaches through its DEPS (by the
folder that holds it), a JUCE module's it links (the GUI's only when its own JUCE list names it),
or the system's.

The manifest has one line per library: "name|symbol list|dep dep ...|folder|skipped subfolders|JUCE
modules"; JUCE libraries are named juce_*."""
import os
import re
import subprocess

GUI_LIBRARIES = {"juce_graphics", "juce_gui"}


class Layers:
    def __init__(self, manifest, source_dir, build_dir, juce_modules):
        self.source = os.path.realpath(source_dir)
        self.build = os.path.realpath(build_dir)
        self.juce = os.path.realpath(juce_modules)
        self.deps, self.folder, self.skipped, self.module_library = {}, {}, {}, {}
        with open(manifest) as f:
            for line in f:
                line = line.rstrip("\n")
                if not line:
                    continue
                name, _, deps, folder, skipped, modules = line.split("|")
                self.deps[name] = deps.split()
                self.folder[name] = folder
                self.skipped[name] = skipped.split()
                for module in modules.split():
                    self.module_library["juce_" + module] = name
        self.reach = {name: self._closure(name) for name in self.deps}
        # A library names the GUI when its own JUCE list reaches a GUI library (the build then
        # gives it the GUI modules' headers), not when a layer it builds on does.
        self.names_gui = {
            name
            for name, deps in self.deps.items()
            if any(d.startswith("juce_") and self.reach[d] & GUI_LIBRARIES for d in deps)
        }
        # The library folders, deepest first, so a file belongs to the deepest that holds it.
        self.folders = sorted(
            ((os.path.join(self.source, folder), name) for name, folder in self.folder.items() if folder),
            key=lambda entry: -len(entry[0]),
        )
        self.real = {}

    def _closure(self, name):
        seen, pending = set(), [name]
        while pending:
            current = pending.pop()
            if current in seen:
                continue
            seen.add(current)
            pending.extend(self.deps.get(current, []))
        return seen

    def realpath(self, path):
        if path not in self.real:
            self.real[path] = os.path.realpath(os.path.join(self.build, path))
        return self.real[path]

    def owner(self, real):
        """(library, None) for a file of ours or of a JUCE module; (None, why) for one of no library;
        (None, None) for the system's."""
        if real.startswith(self.juce + os.sep):
            module = real[len(self.juce) + 1 :].split(os.sep, 1)[0]
            library = self.module_library.get(module)
            return (library, None) if library else (None, f"the JUCE module {module}, which the build does not compile")
        if real.startswith(self.build + os.sep):
            inside = real[len(self.build) :]
            # What the build made itself: the shared precompiled headers, and a library's
            # generated sources in its folder's place in the build tree.
            if "/CMakeFiles/" in inside:
                return None, None
            if not inside.startswith(os.sep + "src" + os.sep):
                return None, "the build folder"
            real = self.source + inside
        if not real.startswith(self.source + os.sep):
            return None, None
        for folder, name in self.folders:
            if real.startswith(folder + os.sep):
                inside = real[len(folder) + 1 :]
                if any(inside.startswith(s + os.sep) for s in self.skipped[name]):
                    return None, f"a folder {name} leaves to another target"
                return name, None
        return None, "the checkout, outside every library's folder"

    def refusal(self, name, header):
        """Why library name may not read header (as the dependency file names it), else None."""
        fault = self.fault(name, header)
        return f"{name} reads {fault[0]}, from {fault[1]}" if fault else None

    def fault(self, name, header):
        """(the header as shown, where it is from and why that is refused), else None."""
        real = self.realpath(header)
        library, why = self.owner(real)
        shown = os.path.relpath(real, self.source) if real.startswith(self.source + os.sep) else real
        if why:
            return shown, why
        if library is None:
            return None
        if library not in self.reach[name]:
            return shown, f"library {library}, which the DEPS of {name} do not reach"
        if library in GUI_LIBRARIES and name not in self.names_gui:
            return shown, f"the GUI library {library}, which no JUCE library of {name} names"
        return None


OBJECT = re.compile(r"/tundrel_([A-Za-z0-9_]+)\.dir/")


def read_dependency_file(path):
    """The files a make-style dependency file (-MD) names, the object's source first."""
    with open(path) as f:
        text = f.read().replace("\\\n", " ")
    _, _, files = text.partition(":")
    return [f.replace("\\ ", " ") for f in re.findall(r"(?:\\ |[^\s])+", files)]


def library_dependencies(build_dir, names):
    """{object: (library, [headers])} for the objects of the named libraries, from ninja's deps log
    or, for other generators, the dependency files beside the objects."""
    found = {}
    if os.path.exists(os.path.join(build_dir, "build.ninja")):
        out = subprocess.run(["ninja", "-C", build_dir, "-t", "deps"], capture_output=True, text=True, check=True).stdout
        current = None
        for line in out.splitlines():
            if line and not line[0].isspace():
                current = None
                target = line.split(":", 1)[0]
                match = OBJECT.search("/" + target)
                if match and match.group(1) in names and target.endswith(".o"):
                    current = target
                    found[current] = (match.group(1), [])
            elif current and line.strip():
                found[current][1].append(line.strip())
        return found
    for root, _, files in os.walk(build_dir):
        for file in files:
            if file.endswith(".o.d"):
                path = os.path.join(root, file)
                match = OBJECT.search(path)
                if match and match.group(1) in names:
                    found[path[:-2]] = (match.group(1), read_dependency_file(path))
    return found
