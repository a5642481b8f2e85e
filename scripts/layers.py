#!/usr/bin/env python3
"""Checks the floors of the source folders (docs/architecture.md, "Floors
and their check"): a folder includes only headers of its own floor and those below,
and no library of the build needs one of a higher floor or links in a cycle;
no headers include each other in a circle. The exports and the use cases
(VIEW_ONLY) take a render view and never name the drawing window.
The device interface (DEVICE_HEADERS) names no drawing window, and no
source of render/ tests which device it draws on.

    scripts/layers.py [BUILD]      (default build/test, an existing build)

Includes are read from the tracked sources; the links from the symbols of
the static libraries in BUILD (nm): a library that uses a symbol defined in
another library needs it. A symbol defined by more than one library (a
unit compiled into two of them) tells nothing and is left out.

The lists of known exceptions below are empty: a new include or link that
reaches up is broken, not listed. An exception that no longer occurs
fails the check as well, so that an entry is removed with its fix.
"""

import collections
import glob
import os
import re
import subprocess
import sys

# Lowest first; a sub-folder (importers/gerber, exporters/pdf ...) belongs to
# the floor of its top folder.
FLOORS = ["platform", "bridge", "text", "model", "hpgl", "program", "comments", "formats", "importers", "exporters",
          "converter", "render", "app", "ui"]

# (including file, included header)
KNOWN_INCLUDES = set()

# (library, library of a higher floor it needs)
KNOWN_NEEDS = set()

# Link cycles, each as the sorted names of the libraries in it.
KNOWN_CYCLES = set()

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)

# The device interface: a device draws with the render context it is handed
# and never names the drawing window.
DEVICE_HEADERS = ["render/output_device.h", "render/devices.h", "render/render_context.h",
                  "render/player_state.h"]
WINDOW = re.compile(r"\bTKorvane2Form\b|render/drawing_window\.h")
# The exports and the use cases draw through a render view, never the window's.
VIEW_ONLY = ["app/", "exporters/", "render/*_output.cpp", "render/*_export.cpp"]
# The renderer asks the device what it does, never which device it is.
KIND_TEST = re.compile(r"\bKind\(\)\s*[=!]=|[=!]=\s*\w+(?:\.|->)Kind\(\)")


def floor(path):
    top = path.split("/", 1)[0]
    return FLOORS.index(top) if top in FLOORS else None


def include_faults():
    files = subprocess.run(["git", "ls-files", "-z", "--"] + [f + "/" for f in FLOORS], capture_output=True,
                           text=True, check=True).stdout.split("\0")
    seen = set()
    for path in files:
        if not path.endswith((".c", ".cpp", ".h")):
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for header in INCLUDE.findall(text):
            to = floor(header)
            if to is not None and to > floor(path):
                seen.add((path, header))
    faults = [f"{p} includes {h}, a floor above its own" for p, h in sorted(seen - KNOWN_INCLUDES)]
    faults += [f"known include {p} -> {h} no longer occurs: remove it from KNOWN_INCLUDES"
               for p, h in sorted(KNOWN_INCLUDES - seen)]
    return faults


def device_faults():
    faults = []
    for path in DEVICE_HEADERS:
        if not os.path.exists(path):
            faults.append(f"{path} is missing: update DEVICE_HEADERS")
            continue
        with open(path, encoding="utf-8") as f:
            for n, line in enumerate(f, 1):
                if WINDOW.search(line):
                    faults.append(f"{path}:{n} names the drawing window in the device interface")
    return faults + lines_matching(["render/"], KIND_TEST, "tests the device's kind: ask a capability or override")


def lines_matching(pathspecs, pattern, fault):
    """A fault for every line of the tracked sources under pathspecs that
    pattern finds."""
    files = subprocess.run(["git", "ls-files", "-z", "--"] + pathspecs, capture_output=True, text=True,
                           check=True).stdout.split("\0")
    faults = []
    for path in files:
        if not path.endswith((".cpp", ".h")):
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            for n, line in enumerate(f, 1):
                if pattern.search(line):
                    faults.append(f"{path}:{n} {fault}")
    return faults


def view_faults():
    return lines_matching(VIEW_ONLY, WINDOW, "names the drawing window: take a TRenderView")


def include_circles():
    """Circles of includes between files (headers that include each other,
    directly or through others: "#pragma once" lets such a circle compile
    in one order and fail in another)."""
    files = [p for p in subprocess.run(["git", "ls-files", "-z", "--"] + [f + "/" for f in FLOORS],
                                       capture_output=True, text=True, check=True).stdout.split("\0")
             if p.endswith((".c", ".cpp", ".h"))]
    tracked = set(files)
    needs = collections.defaultdict(dict)
    for path in files:
        with open(path, encoding="utf-8", errors="replace") as f:
            for header in INCLUDE.findall(f.read()):
                if header in tracked and header != path:
                    needs[path][header] = True
    return [f"include circle: {' <-> '.join(c)}" for c in sorted(cycles(set(files), needs))]


def symbols(archive, *options):
    out = subprocess.run(["nm", "-g", "-P", *options, archive], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        parts = line.split()
        # "name:" lines name the members of the archive.
        if len(parts) >= 2 and not parts[0].endswith(":"):
            yield parts[0], parts[1]


def link_graph(build):
    libraries = {}
    for archive in glob.glob(os.path.join(build, "**", "lib*.a"), recursive=True):
        rel = os.path.relpath(archive, build)
        if floor(rel) is not None:
            libraries[os.path.basename(archive)[3:-2]] = (floor(rel), archive)
    defined = collections.defaultdict(set)
    used = {}
    for name, (_, archive) in libraries.items():
        for symbol, kind in symbols(archive, "--defined-only"):
            if kind not in "VWvw":  # weak: inline functions and templates
                defined[symbol].add(name)
        used[name] = {s for s, _ in symbols(archive, "--undefined-only")}
    needs = collections.defaultdict(dict)
    for name, names in used.items():
        for symbol in names:
            owners = defined.get(symbol, set())
            if len(owners) == 1 and name not in owners:
                needs[name].setdefault(next(iter(owners)), symbol)
    return libraries, needs


def cycles(nodes, needs):
    # Tarjan's strongly connected components.
    index, low, stack, on, out = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on.add(v)
        for w in needs.get(v, {}):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            part = []
            while True:
                w = stack.pop()
                on.discard(w)
                part.append(w)
                if w == v:
                    break
            if len(part) > 1:
                out.append(tuple(sorted(part)))

    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return set(out)


def demangle(symbol):
    return subprocess.run(["c++filt", symbol], capture_output=True, text=True).stdout.strip() or symbol


def link_faults(build):
    libraries, needs = link_graph(build)
    if not libraries:
        return [f"no static library of the project in {build}: build it first"]
    faults = []
    up = set()
    for name in sorted(needs):
        for other, symbol in sorted(needs[name].items()):
            if libraries[other][0] > libraries[name][0]:
                up.add((name, other))
                if (name, other) not in KNOWN_NEEDS:
                    faults.append(f"{name} needs {other}, a floor above its own (first: {demangle(symbol)})")
    faults += [f"known need {n} -> {o} no longer occurs: remove it from KNOWN_NEEDS"
               for n, o in sorted(KNOWN_NEEDS - up)]
    found = cycles(libraries, needs)
    faults += [f"link cycle: {' <-> '.join(c)}" for c in sorted(found - KNOWN_CYCLES)]
    faults += [f"known cycle {' <-> '.join(c)} no longer occurs: remove it from KNOWN_CYCLES"
               for c in sorted(KNOWN_CYCLES - found)]
    return faults


def main():
    os.chdir(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    build = sys.argv[1] if len(sys.argv) > 1 else "build/test"
    faults = include_faults() + include_circles() + device_faults() + view_faults() + link_faults(build)
    for fault in faults:
        print(f"layers: {fault}", file=sys.stderr)
    if faults:
        return 1
    known = len(KNOWN_INCLUDES) + len(KNOWN_NEEDS) + len(KNOWN_CYCLES)
    print(f"check: no include or link reaches a higher floor, no link cycle, but the {known} known ones"
          if known else "check: no include or link reaches a higher floor, no link cycle")
    print("check: no include circle between files")
    print("check: the device interface names no window, the renderer tests no device kind, the exports and "
          "the use cases take a render view")
    return 0


if __name__ == "__main__":
    sys.exit(main())
