#!/usr/bin/python3
"""An EMF file read back by emf2svg-conv, its pen widths drawn as the format
says.

    emf_readback.py FILE.emf OUT.svg [WIDTH HEIGHT]

Runs emf2svg-conv (at most WIDTH x HEIGHT pixels when given) on a copy of
the file and writes its SVG. emf2svg (1.1) gets the widths of pens wrong in
three ways, each shown on our files and mended here so that the picture is
the file's, not the reader's:

- it takes every CREATEPEN pen for a cosmetic one (its style has no type
  bits) and strokes it one device unit wide, whatever its width: a 1.7 mm
  track of a board comes out as a hairline;
- it draws a cosmetic pen as one device unit times its own scale (a 4 mm
  drawing shown 1000 pixels wide gets strokes of a hundred pixels), where
  the format draws one pixel;
- it draws a geometric pen's width (logical units) as if it were in device
  units, leaving out the window-to-viewport mapping (and draws it thinner
  than a pixel when it maps to less).

The copy therefore marks each CREATEPEN and geometric EXTCREATEPEN pen of
width above 0 geometric, with its width mapped into device units (times
1000, as the record holds whole numbers); in the SVG such widths are divided
by 1000 again (one pixel at least) and the strokes of cosmetic pens are one
pixel. Prints the
reader's complaints (its standard error) on standard error.
"""
import re
import struct
import subprocess
import sys
import tempfile

EMR_HEADER, EMR_SETWINDOWEXTEX, EMR_SETVIEWPORTEXTEX, EMR_SETMAPMODE = 1, 9, 11, 17
EMR_CREATEPEN, EMR_EXTCREATEPEN = 38, 95
PS_GEOMETRIC = 0x10000
MM_ISOTROPIC, MM_ANISOTROPIC = 7, 8
SCALE = 1000


def mended_copy(data):
    """(copy with geometric pens, header bounds width) of an EMF's bytes."""
    d = bytearray(data)
    p, window, viewport, mode, bounds_width = 0, None, None, 1, 0
    while p + 8 <= len(d):
        kind, size = struct.unpack_from("<II", d, p)
        if size < 8 or p + size > len(d):
            break
        if kind == EMR_HEADER and size >= 24:
            left, _, right, _ = struct.unpack_from("<4i", d, p + 8)
            bounds_width = right - left
        elif kind == EMR_SETWINDOWEXTEX:
            window = struct.unpack_from("<ii", d, p + 8)
        elif kind == EMR_SETVIEWPORTEXTEX:
            viewport = struct.unpack_from("<ii", d, p + 8)
        elif kind == EMR_SETMAPMODE:
            mode = struct.unpack_from("<I", d, p + 8)[0]
        elif (kind == EMR_CREATEPEN and size >= 28) or (kind == EMR_EXTCREATEPEN and size >= 52):
            # CREATEPEN: handle, style, width; EXTCREATEPEN: handle, four
            # bitmap fields, style, width.
            at = p + 12 if kind == EMR_CREATEPEN else p + 28
            style, width = struct.unpack_from("<Ii", d, at)
            if width > 0 and (kind == EMR_CREATEPEN or style & PS_GEOMETRIC):
                mapped = mode in (MM_ISOTROPIC, MM_ANISOTROPIC) and window and viewport and window[0]
                factor = abs(viewport[0] / window[0]) if mapped else 1.0
                struct.pack_into("<Ii", d, at, style | PS_GEOMETRIC, max(2, round(width * factor * SCALE)))
        p += size
    return bytes(d), bounds_width


def main(argv):
    if len(argv) not in (3, 5):
        print(__doc__.strip().splitlines()[3].strip(), file=sys.stderr)
        return 2
    data, bounds_width = mended_copy(open(argv[1], "rb").read())
    most = (int(argv[3]), int(argv[4])) if len(argv) == 5 else None
    with tempfile.NamedTemporaryFile(suffix=".emf") as copy:
        copy.write(data)
        copy.flush()
        size = ["-w", argv[3], "-h", argv[4]] if most else []
        run = subprocess.run(["emf2svg-conv", *size, "-i", copy.name, "-o", argv[2]],
                             capture_output=True, text=True)
    sys.stderr.write(run.stderr)
    try:
        svg = open(argv[2], encoding="utf-8").read()
    except OSError:
        return 1
    # The scale emf2svg drew at: the width it gave the root over the
    # header's bounds (it keeps their aspect inside the size it was given).
    root = re.search(r'<svg [^>]*width="([0-9.]+)"', svg)
    scale = float(root.group(1)) / bounds_width if root and bounds_width > 0 else None

    def width(m):
        value = float(m.group(1))
        if scale and value < 1.5 * scale:
            return 'stroke-width="1"'  # a cosmetic pen: one pixel
        # A geometric pen: never thinner than a pixel of the picture.
        return 'stroke-width="%.4f"' % max(1.0, value / SCALE)

    svg = re.sub(r'stroke-width="([0-9.]+)"', width, svg)
    open(argv[2], "w", encoding="utf-8").write(svg)
    return run.returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv))
