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

A name of the code followed on its line by a path in parentheses, or by
a comma and a path within them (`TRenderScope` (`render/export_scope.h`),
(`TLineLayer`, `render/line_layer.cpp`: ...)), or a path followed by a
name with only spaces between (a table cell: `render/canvas_fill.h`
`kFillWorkBound`), are a pair: the name's last part must occur as a word
in that file (for a header or a source file, in it or its partner of the
other kind; for a folder, in a file under it).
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
    """The backticked texts outside code blocks (fenced or indented), each
    with its line and the text between it and the span before it on that
    line (None for the first)."""
    out = []
    fenced = False
    for n, line in enumerate(text.splitlines(), 1):
        if line.startswith("```"):
            fenced = not fenced
            continue
        if fenced or line.startswith("    "):
            continue
        end = None
        for m in SPAN.finditer(line):
            out.append((n, m.group(1), None if end is None else line[end:m.start()]))
            end = m.end()
    return out


# A name then its path: "`name` (`path`" or "(`name`, `path`"; a path then
# its name: "`path` `name`" (a table cell).
NAME_THEN_PATH = re.compile(r"^\s*[(,]\s*$")
PATH_THEN_NAME = re.compile(r"^\s+$")
_file_words = {}


def file_words(path, files):
    """The words of a tracked file, of its header or source partner, or of
    the files under a folder."""
    if path not in _file_words:
        stem, ext = os.path.splitext(path)
        group = [path]
        if ext in (".h", ".cpp"):
            group.append(stem + (".cpp" if ext == ".h" else ".h"))
        if path not in files:
            group = [f for f in files if f.startswith(path.rstrip("/") + "/")] or group
        words = set()
        for f in group:
            if f in files:
                with open(f, encoding="utf-8", errors="replace") as h:
                    words.update(WORD.findall(h.read()))
        _file_words[path] = words
    return _file_words[path]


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
    paired = 0
    for doc in docs:
        with open(doc, encoding="utf-8") as f:
            text = f.read()
        # The name or path just before on the line, when only spaces and
        # punctuation stand between: (kind, text, line).
        before = None
        for line, raw, gap in spans(text):
            kind = None
            name = raw.strip()
            if name.endswith("()"):
                name = name[:-2]
            if IDENT.match(name):
                kind = "name"
            elif "/" in name and " " not in name and not name.startswith(("-", "/", ".", "$")) and \
                    path_exists(name, fileset, folders, basenames):
                kind = "path"
            together = gap is not None and (
                (kind == "path" and before and before[0] == "name" and NAME_THEN_PATH.match(gap)) or
                (kind == "name" and before and before[0] == "path" and PATH_THEN_NAME.match(gap)))
            if together and before[2] == line:
                code, where = (name, before[1]) if kind == "name" else (before[1], name)
                paired += 1
                last = code.replace("~", "").split("::")[-1]
                if last not in file_words(where.rstrip("/"), fileset):
                    faults.append(f"{doc}:{line}: `{code}` is not in `{where}`, which the line pairs it with")
            before = (kind, name, line) if kind else None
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
    print(f"check: the {checked} names of {len(docs)} developer documents exist, "
          f"the {paired} paired with a file in it")
    return 0


if __name__ == "__main__":
    sys.exit(main())
