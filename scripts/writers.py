#!/usr/bin/env python3
"""Every file the product writes goes through the one owner of its files
(platform/file_util: TReplacingFile, WriteFileAtomic, CopyFileAtomic,
TPrivateFolder, OpenUnnamedFile): fails when a source of the product opens
a file for writing, creates, renames, links or removes one anywhere else.

The few places that may are listed below, each with its reason: they write
only inside a private folder of their run, the program's own locks, logs
and caches, or they carry out a user's own file command. A line of one of
them that is not listed fails as well: the list names lines by the text
they hold, so a new raw writer in a listed file is seen too.
"""
import re
import subprocess
import sys

# The owner: the only file that may do all of it.
OWNER = "platform/file_util.cpp"

# What writes, creates, renames, links or removes a file.
RAW = [
    ("fopen for writing", re.compile(r'\bf?open\s*\([^;]*"[^"]*[wa+][^"]*"')),
    ("ofstream", re.compile(r"^(?!\s*#include).*\b(?:std::)?(?:ofstream|fstream)\b")),
    ("QSaveFile", re.compile(r"\bQSaveFile\b")),
    ("QFile for writing", re.compile(r"QIODevice::(?:WriteOnly|ReadWrite|Append|Truncate)")),
    ("open with O_CREAT or O_TRUNC", re.compile(r"\bO_(?:CREAT|TRUNC|TMPFILE)\b")),
    ("creat", re.compile(r"(?<![\w.])creat\s*\(")),
    ("rename", re.compile(r"(?<![\w.>])(?:std::|::)?rename(?:at2?)?\s*\(")),
    ("link", re.compile(r"(?<![\w.>])(?:::)?(?:sym)?link(?:at)?\s*\(")),
    ("unlink", re.compile(r"(?<![\w.>])(?:::)?unlink(?:at)?\s*\(")),
    ("remove", re.compile(r"(?<![\w.>])(?:std::|::)remove\s*\((?![^)]*\.begin\(\))")),
    ("remove", re.compile(r"(?<![\w.:>])remove\s*\(\s*\w+\.c_str\(\)")),
    ("filesystem", re.compile(r"\b(?:std::filesystem|fs)::(?:remove|remove_all|rename|copy_file|copy|create_symlink|create_hard_link|resize_file)\s*\(")),
    ("Qt file operation", re.compile(r"\bQFile::(?:remove|rename|copy|link)\b|\bremoveRecursively\s*\(|\bQDir\b[^;]*\.(?:remove|rmdir|rename)\s*\(")),
    ("temporary file", re.compile(r"\bmk(?:o?s?temps?|dtemp)\s*\(")),
    ("image saved by name", re.compile(r"\.save\s*\(\s*(?:Q|QString::fromStdString)")),
    ("a library told to write a file by name",
     re.compile(r"\bsetOutputFileName\s*\(|\bcairo_(?:pdf|ps|svg)_surface_create\s*\(|\bcairo_surface_write_to_png\s*\(|"
                r"\bTIFFOpen\s*\([^;]*\"[wa]|\bgdk_pixbuf_save")),
]

# file -> (reason, [texts of the lines that may write]).
ALLOWED = {
    "app/batch_conversion.cpp": (
        "the archive member it extracted, in the run's private folder",
        ["if (!path.empty()) ::unlink(path.c_str());"]),
    "app/open_drawing.cpp": (
        "the DWG converter's folder and file, in the run's private folder",
        ["if (!::mkdtemp(pattern.data())) return {};", "if (!path.empty()) ::unlink(path.c_str());",
         "fs::remove_all(folder, ec);"]),
    "app/thumbnail_cache.cpp": (
        "the program's own thumbnail cache, whose entries it names itself",
        ["unlinkat(cacheFd, NameOfEntry(e).c_str(), 0)", "for (const std::string& n : names) unlinkat(fd, n.c_str(), 0);"]),
    "converter/job_queue.cpp": ("the converter's own lock file", ["O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600"]),
    "program/error_report.cpp": (
        "the program's own error log, appended to",
        ["O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK"]),
    "program/work_folder.cpp": (
        "the work folder's own settings file, kept as a dated backup before it is seeded anew",
        ["if (Exists(name) || std::rename(path.c_str(), name.c_str()) != 0) {"]),
    "program/drawing_converter.cpp": (
        "the folder of a drawing converted into comments, private to the run",
        ["if (!mkdtemp(pattern.data())) return false;", "fs::remove_all(folder, ec);"]),
    "render/dwg_output.cpp": (
        "the DWG export's scratch folder, in the run's private folder",
        ["if (!::mkdtemp(folder.data())) {", "fs::remove_all(folder, ec);"]),
    "converter/page_routes.cpp": ("page metafiles in the run's private page folder", ["std::remove(emf.c_str());"]),
    "converter/tracemill.cpp": ("page metafiles in the run's private page folder", ["std::remove(page.c_str());"]),
    "converter/print/printers.cpp": (
        "the print job's spool file, made by the converter in the temporary folder under its run's name",
        ["const int fd = mkstemp(path.data());", "job->file.fd = ::open(job->pdfPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);",
         "if (!job->pdfPath.empty()) std::remove(job->pdfPath.c_str());", "std::remove(job->pdfPath.c_str());"]),
    "converter/print/route_printers.cpp": (
        "scratch copies and folders of a print route, made under its run's name",
        ["const int fd = mkstemp(pattern.data());", "std::remove(copy.c_str());", "if (!copy_.empty()) std::remove(copy_.c_str());",
         "if (!mkdtemp(folder.data())) {", "std::remove(emf.c_str());", "std::filesystem::remove_all(folder, ec);"]),
    "converter/print/facilities.cpp": (
        "Ghostscript's input, a link in a private folder of the run",
        ["if (symlink(source.c_str(), in.c_str()) != 0) return 0;"]),
    "importers/emf/emf_import.cpp": (
        "the HPGL/2 the importer writes: a file its caller made through the owner, or one in the run's private folder",
        ["::open(outPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666);",
         "fd = ::mkstemps(pattern.data(), 4);", "fd = ::open(result.hpglPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);"]),
    "importers/import_output.cpp": (
        "the HPGL/2 an importer writes: a file its caller made through the owner, or one in the run's private folder",
        ["if (!path.empty()) return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);",
         "const int fd = ::mkstemps(pattern.data(), 4);"]),
    "importers/pdf/pdf_import.cpp": (
        "the PDF import's pages, copies and HPGL/2, in its folder inside the run's private folder",
        ["fs::remove_all(path, ec);", "const int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);",
         "if (result != 0) ::unlink(destination.c_str());", "if (!::mkdtemp(pattern.data())) return failed(temp, LastError());",
         "const int out = ::mkstemps(name.data(), 4);", "::unlink(page.c_str());", "if (!written.empty()) ::unlink(written.c_str());"]),
    "platform/archive_file.cpp": (
        "an archive member, extracted afresh into the run's private folder",
        ["if (unlinkat(dir, base.c_str(), 0) != 0 && errno != ENOENT) {",
         "const int fd = openat(dir, base.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);",
         "unlinkat(dir, base.c_str(), 0);"]),
    "platform/shell_folders.cpp": (
        "the file dialog's delete (to the trash), copy and move commands, which the user gives on those very files",
        ["if (::unlinkat(parent, name, 0) == 0) return 0;", "if (::unlinkat(parent, name, AT_REMOVEDIR) != 0 && !err) err = errno;",
         "return ::renameat(AT_FDCWD, path.c_str(), folder, name.c_str()) == 0 ? 0 : errno;",
         "::openat(info.fd, infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);",
         "::unlinkat(info.fd, infoFile.c_str(), 0);",
         "out = ::openat(dst, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);",
         "if (!err && ::renameat(dst, temp.c_str(), dst, name.c_str()) != 0) err = errno;",
         "::unlinkat(dst, temp.c_str(), 0);", "for (const std::string& n : names) ::unlinkat(fd, n.c_str(), 0);",
         "if (::renameat2(AT_FDCWD, path.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) return 0;"]),
    "ui/file_association.cpp": (
        "the program's own desktop entry, removed by the user's command",
        ["if (unlink(desktop.c_str()) != 0 && errno != ENOENT) return false;"]),
    "ui/dialogs/file_open_dialog.cpp": ("the archive member it extracted, in the run's private folder", ["QFile::remove(Q(file));"]),
    "ui/windows/main_window.cpp": (
        "the archive member it extracted (in the run's private folder); the log and screenshot that the test options name",
        ["if (archive) QFile::remove(Q(path));", "std::ofstream log(testLog_, std::ios::app);",
         "if (!shot.save(Q(screenshotPath_), \"PNG\")) ReportError(program_.run, \"Cannot write \" + screenshotPath_);"]),
    "ui/windows/window_commands.cpp": ("the archive member it extracted, in the run's private folder", ["QFile::remove(Q(path));"]),
    "render/raster_export.cpp": ("a picture encoded in memory, no file",
                                 ["buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, \"PNG\")"]),
    "ui/single_instance.cpp": ("the window's own lock file; a message built in memory, no file",
                               ["O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600", "QDataStream s(&out, QIODevice::WriteOnly);"]),
    "platform/qt/printer_qt.cpp": ("Qt's PDF printer writes the unnamed file of a TReplacingFile, by its name",
                                   ["p->setOutputFileName(QString::fromStdString(outputFile));"]),
    "platform/qt/image_device_context.cpp": (
        "a picture for the developers' tools and benchmarks, never written by the product",
        ["return img->Image().save(QString::fromStdString(path), \"PNG\");"]),
}

# Programs of the project that are no part of the product.
NOT_PRODUCT = ("tests/", "bench/", "fuzz/", "tools/", "ui/dialog_shots_main.cpp", "ui/comment_tools_demo_main.cpp")


def sources():
    out = subprocess.run(["git", "ls-files", "--", "*.c", "*.cpp", "*.h"], capture_output=True, text=True,
                         check=True).stdout.split()
    return [f for f in out if not f.startswith(NOT_PRODUCT) and f != OWNER]


def code_of(line):
    # What the compiler reads: a comment and string texts of messages do not write.
    at = line.find("//")
    return line if at < 0 else line[:at]


def main():
    faults = []
    used = {f: set() for f in ALLOWED}
    for path in sources():
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = f.read().split("\n")
        for number, line in enumerate(lines, 1):
            code = code_of(line)
            for what, pattern in RAW:
                if not pattern.search(code):
                    continue
                allowed = ALLOWED.get(path)
                text = line.strip()
                hit = allowed and next((t for t in allowed[1] if t in text), None)
                if hit:
                    used[path].add(hit)
                    break
                faults.append(f"{path}:{number}: {what} outside the file owner: {text}")
                break
    for path, (reason, texts) in ALLOWED.items():
        for t in texts:
            if t not in used[path] and not t.startswith("//"):
                faults.append(f"scripts/writers.py: {path} no longer holds \"{t}\" ({reason}): take it off the list")
    if faults:
        print("\n".join(faults), file=sys.stderr)
        print("check: a file is written outside the file owner (platform/file_util.h); write it through "
              "TReplacingFile, WriteFileAtomic or CopyFileAtomic, or add the place to scripts/writers.py with "
              "its reason", file=sys.stderr)
        return 1
    print("check: every file the product writes goes through its owner")
    return 0


if __name__ == "__main__":
    sys.exit(main())
