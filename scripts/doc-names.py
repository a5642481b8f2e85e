#!/usr/bin/env python3
"""Checks that the developer documents name what exists: every backticked
name in docs/architecture.md and in the folders' README.md files is a
tracked path or a name of the code.

    scripts/doc-names.py

A backticked text is checked when it is
  - a path (it holds a "/" or ends in a source file's extension): a tracked
    file or folder, from the root or from a README's own folder (a "*"
    matches as in a shell; a bare file name matches a tracked file of that
    name anywhere);
  - a command (a path followed by arguments): its first word, as a path;
  - a name of the code (`TRenderView`, `TDevice::CentredShift`,
    `kv_add_library`): each part between "::" occurs as a word in the
    tracked sources, scripts or build files.
Other texts (options, file names a run writes, quoted messages, numbers)
are not names of the code and are left alone.
"""

import fnmatch
import os
import re
import subprocess
import sys

SOURCE_EXT = (".h", ".cpp", ".c", ".py", ".cmake", ".md", ".txt", ".json", ".sh", ".map", ".tcl")
IDENT = re.compile(r"^~?[A-Za-z_][A-Za-z0-9_]*(::~?[A-Za-z_][A-Za-z0-9_]*)*$")
SPAN = re.compile(r"`([^`\n]+)`")
WORD = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")


def tracked():
    return subprocess.run(["git", "ls-files", "-z"], capture_output=True, text=True,
                          check=True).stdout.split("\0")


def documents(files):
    return [f for f in files if f == "docs/architecture.md" or
            (f.endswith("/README.md") and not f.startswith(("tests/fixtures/", "fuzz/corpus/")))]


def words_of(files):
    words = set()
    for path in files:
        if path.endswith((".h", ".cpp", ".c", ".py", ".cmake", ".txt", ".map")) or "/" not in path or \
                path.startswith("scripts/") or path.startswith(".ci/"):
            try:
                with open(path, encoding="utf-8", errors="replace") as f:
                    words.update(WORD.findall(f.read()))
            except (IsADirectoryError, FileNotFoundError):
                pass
    return words


def spans(text):
    """The backticked texts outside code blocks (fenced or indented)."""
    out = []
    fenced = False
    for n, line in enumerate(text.splitlines(), 1):
        if line.startswith("```"):
            fenced = not fenced
            continue
        if fenced or line.startswith("    "):
            continue
        out += [(n, m) for m in SPAN.findall(line)]
    return out


def path_exists(name, files, folders, basenames):
    raw_folder = name.endswith("/")
    name = name.rstrip("/")
    if "*" in name or "?" in name:
        return any(fnmatch.fnmatch(f, name) for f in files) or any(fnmatch.fnmatch(d, name) for d in folders)
    # A folder named on its own (`dxf/` of importers/) or by its path.
    if name in folders or (raw_folder and any(d.endswith("/" + name) for d in folders)):
        return True
    if "/" not in name:
        return name in basenames
    # A program of the build is named by its path there: its source's.
    return name in files or name + ".cpp" in files


def main():
    os.chdir(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    files = [f for f in tracked() if f]
    fileset = set(files)
    folders = {os.path.dirname(f) for f in files}
    folders |= {p for d in list(folders) for p in [d.rsplit("/", i)[0] for i in range(d.count("/") + 1)]}
    basenames = {os.path.basename(f) for f in files}
    words = words_of(files)
    faults = []
    docs = documents(files)
    checked = 0
    for doc in docs:
        with open(doc, encoding="utf-8") as f:
            text = f.read()
        for line, raw in spans(text):
            name = raw.strip()
            if name.endswith("()"):
                name = name[:-2]
            if " " in name:
                name = name.split()[0]
                if "/" not in name:
                    continue
            # Options, batch letters ("/m"), extensions, variables, texts.
            if name.startswith(("-", "/", ".", "$", "<", "\"", "'")) or "<" in name or "=" in name:
                continue
            if "/" in name or name.endswith(SOURCE_EXT):
                checked += 1
                here = os.path.dirname(doc)
                local = os.path.join(here, name) if here != "docs" else name
                if not (path_exists(name, fileset, folders, basenames) or
                        path_exists(local, fileset, folders, basenames)):
                    faults.append(f"{doc}:{line}: `{raw}` names no tracked file or folder")
            elif IDENT.match(name):
                checked += 1
                missing = [p for p in name.replace("~", "").split("::") if p not in words]
                if missing:
                    faults.append(f"{doc}:{line}: `{raw}` is not a name of the code ({', '.join(missing)})")
    for fault in faults:
        print(f"doc-names: {fault}", file=sys.stderr)
    if faults:
        return 1
    print(f"check: the {checked} names of {len(docs)} developer documents exist")
    return 0


if __name__ == "__main__":
    sys.exit(main())
