#!/usr/bin/python3
"""Reference tables of the metafile character-set tests, from Python's codecs.

charset_tables.py codepages OUT: for every code page, every BMP character
(surrogates left out) as Python's codec writes it, "?" for a character the
code page lacks: a line "cp<n>", then one line per character:
"<hex code point> <hex bytes>".

charset_tables.py kana OUT: the NFKC form of each half-width katakana byte
of code page 932, alone and followed by each sound mark: "<hex bytes>
<hex UTF-8>" per line.
"""
import sys
import unicodedata

CODE_PAGES = [1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 932, 936, 949, 950]


def codepages(out):
    for cp in CODE_PAGES:
        out.write("cp%d\n" % cp)
        for c in range(1, 0x10000):
            if 0xD800 <= c <= 0xDFFF:
                continue
            b = chr(c).encode("cp%d" % cp, errors="replace")
            out.write("%x %s\n" % (c, b.hex()))


def kana(out):
    for b in range(0xA1, 0xE0):
        for tail in (b"", b"\xde", b"\xdf"):
            s = bytes([b]) + tail
            out.write("%s %s\n" % (s.hex(), unicodedata.normalize("NFKC", s.decode("cp932")).encode().hex()))


if __name__ == "__main__":
    with open(sys.argv[2], "w") as out:
        {"codepages": codepages, "kana": kana}[sys.argv[1]](out)
