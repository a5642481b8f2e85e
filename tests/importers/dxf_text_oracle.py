#!/usr/bin/python3
# The word oracle of the DXF text test (dxf_text_test.cpp), with ezdxf.
#
#   dxf_text_oracle.py extract OUT FILE...
#     Writes one line per TEXT and MTEXT of the files that ezdxf reads:
#     "path<TAB>kind<TAB>charset<TAB>utf8<TAB>raw text in hex<TAB>ezdxf's
#     plain text in hex (UTF-8)". The raw text is the file's own bytes (the
#     group 3 chunks and group 1 of the entity); charset is what the reader
#     takes from $DWGCODEPAGE (128 when the file names none); utf8 is 1 for
#     $ACADVER AC1021 and later. Texts with bytes above 127 in files that
#     name no code page are left out (ezdxf reads them as Windows-1252), and
#     so are texts that ezdxf cannot decode.
#
#   dxf_text_oracle.py compare EXTRACT OURS
#     OURS has one line per line of EXTRACT: the labels the reader wrote for
#     the entity, decoded to UTF-8, in hex (the pieces of one TEXT joined,
#     an MTEXT's stacked label after a blank). Both sides are folded by NFKC and
#     compared word by word; every difference is printed and the exit status
#     is 1 when there is one.
#
# Rules of the comparison (where the two read the codes differently):
#   - line breaks and tabs are blanks;
#   - a character the set's code page lacks is "?" on both sides;
#   - the diameter sign is one symbol whichever character stands for it
#     (Shift-JIS draws a Greek Phi);
#   - "%%nnn" and "\U+XXXX" codes are read as their characters, as the
#     reader reads them (ezdxf keeps them as they stand);
#   - an MTEXT with stacked text is compared without blanks and without the
#     stack dividers "/", "#" and "^" (ezdxf joins the two parts with the
#     divider, the reader draws them apart or side by side);
#   - code page 1252 texts are compared without accents on either side and
#     with ligatures and signs spelt out (the stroke font draws accented
#     capitals as their base letters).
import re
import sys
import unicodedata

import ezdxf
from ezdxf.tools.text import plain_text

CODEPAGES = {"ANSI_932": 128, "dos932": 128, "ANSI_1252": 0, "ANSI_949": 129, "ANSI_936": 134,
             "ANSI_950": 136}


def raw_texts(data):
    """handle -> (kind, raw bytes) of every TEXT and MTEXT, by the file's pairs."""
    lines = data.replace(b"\r\n", b"\n").replace(b"\r", b"\n").split(b"\n")
    out = {}
    kind, handle, chunks, last = None, None, [], b""

    def close():
        if kind and handle:
            out[handle] = (kind, b"".join(chunks) + last)

    for i in range(0, len(lines) - 1, 2):
        code, value = lines[i].strip(), lines[i + 1]
        if code == b"0":
            close()
            kind = value.decode("latin-1") if value in (b"TEXT", b"MTEXT") else None
            handle, chunks, last = None, [], b""
        elif kind and code == b"5":
            handle = value.strip().decode("latin-1").upper()
        elif kind == "MTEXT" and code == b"3":
            chunks.append(value)
        elif kind and code == b"1":
            last = value
    close()
    return out


def extract(out_path, paths):
    rows = []
    for path in paths:
        with open(path, "rb") as f:
            data = f.read()
        if b"TEXT" not in data:
            continue
        try:
            doc = ezdxf.readfile(path)
        except Exception:
            continue
        raws = raw_texts(data)
        # A file that names no code page is read in the reader's default
        # set (Shift-JIS when the locale names none of its sets).
        named = doc.header.get("$DWGCODEPAGE", "")
        charset = CODEPAGES.get(named, 128)
        utf8 = 1 if doc.header.get("$ACADVER", "AC1009") >= "AC1021" else 0
        for e in doc.entitydb.values():
            kind = e.dxftype()
            if kind not in ("TEXT", "MTEXT"):
                continue
            raw = raws.get(e.dxf.handle.upper())
            if raw is None or raw[0] != kind:
                continue
            # Bytes of a code page the file does not name: ezdxf takes them
            # as Windows-1252, the reader as its default set.
            if named not in CODEPAGES and not utf8 and any(b > 127 for b in raw[1]):
                continue
            plain = e.plain_text(fast=False) if kind == "MTEXT" else e.plain_text()
            # Bytes that ezdxf could not decode in the file's code page.
            if any("\udc80" <= c <= "\udcff" for c in plain):
                print("not decoded by ezdxf:", path, raw[1][:60], file=sys.stderr)
                continue
            rows.append("\t".join([path, kind, str(charset), str(utf8), raw[1].hex(),
                                   plain.encode("utf-8").hex()]))
    with open(out_path, "w") as f:
        f.write("\n".join(rows) + ("\n" if rows else ""))


CODEC = {0: "cp1252", 128: "cp932", 129: "cp949", 134: "cp936", 136: "cp950"}
DIAMETER = "\u2300\u2205\u00d8\u03a6\u0424"


def read_codes(text, charset):
    def percent(m):
        v = int(m.group(1))
        return bytes([v]).decode(CODEC.get(charset, "cp1252"), "replace") if 32 <= v <= 255 else m.group(0)

    text = re.sub(r"%%(\d\d\d)", percent, text)
    return re.sub(r"\\U\+([0-9A-Fa-f]{4})", lambda m: chr(int(m.group(1), 16)), text)


SPELT_OUT = {"\u00df": "ss", "\u00c6": "AE", "\u00e6": "ae", "\u0152": "OE", "\u0153": "oe",
             "\u00d0": "D", "\u00f0": "d", "\u00de": "TH", "\u00fe": "th", "\u00d7": "x",
             "\u00b1": "+-", "\u00a9": "(C)", "\u00ae": "(R)", "\u2044": "/", "\u03bc": "u",
             "\u00f8": "\u00d8"}


def without_accents(text):
    text = "".join(c for c in unicodedata.normalize("NFKD", text) if not unicodedata.combining(c))
    return "".join(SPELT_OUT.get(c, c) for c in unicodedata.normalize("NFKC", text))


def words(text, stacked, charset):
    text = unicodedata.normalize("NFKC", text)
    if charset == 0:
        text = without_accents(text)
    text = "".join("\u2300" if c in DIAMETER else c for c in text)
    if stacked:
        return ["".join(c for c in text if not c.isspace() and c not in "/#^")]
    return text.split()


def compare(extract_path, ours_path):
    with open(extract_path) as f:
        rows = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    with open(ours_path) as f:
        ours = [line.rstrip("\n") for line in f]
    if len(ours) != len(rows):
        print("entity count differs: %d extracted, %d drawn" % (len(rows), len(ours)))
        return 1
    bad = 0
    for row, mine in zip(rows, ours):
        path, kind, charset, _, raw, plain = row
        raw_text = bytes.fromhex(raw)
        stacked = kind == "MTEXT" and (b"\\S" in raw_text or b"\\s" in raw_text)
        codec = CODEC.get(int(charset), "cp1252")
        expected = read_codes(bytes.fromhex(plain).decode("utf-8"), int(charset))
        # (The diameter sign is kept out of the code page's reach.)
        pieces = re.split("[" + DIAMETER + "]", expected)
        expected = "\u2300".join(p.encode(codec, "replace").decode(codec) for p in pieces)
        got = bytes.fromhex(mine).decode("utf-8", "replace")
        if words(expected, stacked, int(charset)) != words(got, stacked, int(charset)):
            bad += 1
            print("%s %s %r: ezdxf %r, labels %r" % (path, kind, raw_text[:80], expected[:80], got[:80]))
    print("%d texts compared, %d differ" % (len(rows), bad))
    return 1 if bad else 0


if __name__ == "__main__":
    if sys.argv[1] == "extract":
        extract(sys.argv[2], sys.argv[3:])
    else:
        sys.exit(compare(sys.argv[2], sys.argv[3]))
