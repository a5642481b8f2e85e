#!/usr/bin/python3
"""A DXF file read back by ezdxf: its audit, and its drawing as a PNG.

    ezdxf_readback.py FILE.dxf OUT.png [DPI [WIDTH]]
                      [--paper W H MARGIN HEIGHT | --one-to-one MARGIN HEIGHT]

Prints one line "errors fixes" (what ezdxf's audit found and repaired) and
then one line per audit message, those that ezdxf gives its own files
prefixed "ezdxf's own: " (see OWN); writes the model space drawn by ezdxf's
drawing add-on (matplotlib back end, white paper) to OUT.png, WIDTH pixels
wide when given (the width of the picture it is compared with). Without a
width matplotlib's default figure (6.4 inches) is used, in which a wide
drawing's pens of a few tenths of a millimetre, drawn as filled outlines,
are thinner than a pixel and vanish. Exit status 1 when the file cannot be
read at all.

--paper frames the picture as korvane's raster export frames its page: the
file's limits (the drawing's extents, in millimetres) fitted into a paper
of W by H millimetres with MARGIN millimetres on every side, placed at the
left and the top; the picture is WIDTH by HEIGHT pixels. Ink outside that
page (a wide pen drawn across the drawing's edge) is cut as it is on the
page, so that both pictures show the same window. --one-to-one frames it
as the page of the drawing's own size at scale 1 (paper = the extents less
a millimetre, as the export gives it, plus MARGIN on every side), HEIGHT
pixels high.
"""
import re
import sys

# Audit messages that ezdxf 0.18 gives a file it wrote itself, so that they
# say nothing about the file read: in an R12 file every POLYLINE inside a
# BLOCK loses its SEQEND ("Deleted SEQEND(#..) entity with invalid owner
# handle #None."), as ezdxf.new("R12") with one add_polyline2d in a block,
# saved and read back, shows.
OWN = {"AC1009": re.compile(r"Deleted SEQEND\(#[0-9A-F]+\) entity with invalid owner handle #None\.")}


def window(doc, argv):
    """(x0, y0, x1, y1) of the page in the file's millimetres, or None."""
    lo, hi = doc.header.get("$LIMMIN"), doc.header.get("$LIMMAX")
    if lo is None or hi is None:
        return None
    lw, lh = hi[0] - lo[0], hi[1] - lo[1]
    if lw <= 0 or lh <= 0:
        return None
    if "--paper" in argv:
        i = argv.index("--paper")
        pw, ph, m = (float(v) for v in argv[i + 1 : i + 4])
        k = min((pw - 2 * m) / lw, (ph - 2 * m) / lh)
        if k <= 0:
            return None
        left, top = lo[0] - m / k, hi[1] + m / k
        return left, top - ph / k, left + pw / k, top
    i = argv.index("--one-to-one")
    m = float(argv[i + 1])
    # The page of the drawing's size: its extents less 40 plotter units
    # (1 mm), plus a half rounded to whole millimetres (ties to even, as
    # korvane rounds: whole extents of 109 mm give 108 mm), and the margins.
    pw = round(lw - 1 + 0.5) + 2 * m
    ph = round(lh - 1 + 0.5) + 2 * m
    left, top = lo[0] - m, hi[1] + m
    return left, top - ph, left + pw, top


def main(argv):
    framed = "--paper" in argv or "--one-to-one" in argv
    if framed:
        i = argv.index("--paper") if "--paper" in argv else argv.index("--one-to-one")
        n = 5 if argv[i] == "--paper" else 3
        height = int(argv[i + n - 1])
        options, argv = argv[i : i + n], argv[:i] + argv[i + n :]
    if len(argv) < 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    import ezdxf
    from ezdxf import recover
    from ezdxf.addons.drawing import matplotlib as draw

    try:
        doc, auditor = recover.readfile(argv[1])
    except (IOError, ezdxf.DXFStructureError) as e:
        print(f"unreadable: {e}")
        return 1
    audit = doc.audit()
    errors = len(auditor.errors) + len(audit.errors)
    fixes = len(auditor.fixes) + len(audit.fixes)
    print(f"{errors} {fixes}")
    own = OWN.get(doc.dxfversion)
    for entry in list(auditor.errors) + list(audit.errors) + list(auditor.fixes) + list(audit.fixes):
        print(("ezdxf's own: " if own and own.fullmatch(entry.message) else "") + entry.message)
    dpi = int(argv[3]) if len(argv) > 3 else 150
    frame = window(doc, options) if framed and len(argv) > 4 else None
    if frame is None:
        size = (int(argv[4]) / dpi, 0.0) if len(argv) > 4 else None
        draw.qsave(doc.modelspace(), argv[2], bg="#FFFFFF", dpi=dpi, size_inches=size)
        return 0
    import matplotlib

    matplotlib.use("agg")
    import matplotlib.pyplot as plt
    from ezdxf.addons.drawing.config import Configuration
    from ezdxf.addons.drawing.frontend import Frontend
    from ezdxf.addons.drawing.properties import LayoutProperties, RenderContext

    x0, y0, x1, y1 = frame
    width = int(argv[4])
    if height <= 0:
        height = max(1, round(width * (y1 - y0) / (x1 - x0)))
    fig = plt.figure(dpi=dpi)
    ax = fig.add_axes((0, 0, 1, 1))
    layout = doc.modelspace()
    properties = LayoutProperties.from_layout(layout)
    properties.set_colors("#FFFFFF")
    # ezdxf 0.18's matplotlib back end hands a lineweight in millimetres to
    # matplotlib as a width in points, which draws it at 0.3527 of its width
    # (a CIRCLE of lineweight 0.35 mm one pixel wide at 150 dpi, beside a
    # polyline of width 0.35 mm two pixels wide): scaled by points per
    # millimetre, a lineweight is drawn as wide on the paper as it says.
    config = Configuration.defaults().with_changes(lineweight_scaling=draw.POINTS)
    Frontend(RenderContext(doc), draw.MatplotlibBackend(ax), config=config).draw_layout(
        layout, finalize=True, layout_properties=properties
    )
    ax.set_xlim(x0, x1)
    ax.set_ylim(y0, y1)
    ax.set_aspect("auto")
    fig.set_size_inches(width / dpi, height / dpi, True)
    fig.savefig(argv[2], dpi=dpi, facecolor="#FFFFFF")
    plt.close(fig)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
