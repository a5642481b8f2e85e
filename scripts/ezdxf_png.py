#!/usr/bin/python3
"""Draws a DXF file's model space with ezdxf's drawing add-on on white paper.

    ezdxf_png.py IN.dxf OUT.png [DPI] [--paper WxH]

The peer picture of scripts/compare-peers (colour 7 comes out black, as on
paper). ezdxf sizes its figure to the drawing's aspect, 4.8 inches high;
with --paper (millimetres) the figure is enlarged or shrunk to fit that
paper instead, as korvane fits a drawing to its paper, so that the line
widths (which ezdxf gives in points of the figure) are drawn at the scale
korvane's picture has. Exits 1 when ezdxf cannot read the file, printing
its complaint.
"""
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from ezdxf import recover  # noqa: E402
from ezdxf.addons.drawing import Frontend, RenderContext  # noqa: E402
from ezdxf.addons.drawing.properties import LayoutProperties  # noqa: E402
from ezdxf.addons.drawing.matplotlib import MatplotlibBackend  # noqa: E402


def main(argv):
    paper = None
    if "--paper" in argv:
        i = argv.index("--paper")
        paper = [float(v) / 25.4 for v in argv[i + 1].lower().split("x")]
        argv = argv[:i] + argv[i + 2:]
    if len(argv) < 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    dpi = int(argv[3]) if len(argv) > 3 else 200
    try:
        doc, auditor = recover.readfile(argv[1])
    except Exception as e:  # ezdxf raises its own and OS errors alike
        print(f"ezdxf: {e}", file=sys.stderr)
        return 1
    msp = doc.modelspace()
    fig = plt.figure()
    ax = fig.add_axes([0, 0, 1, 1])
    ctx = RenderContext(doc)
    layout = LayoutProperties.from_layout(msp)
    layout.set_colors("#FFFFFF")
    Frontend(ctx, MatplotlibBackend(ax)).draw_layout(msp, finalize=True, layout_properties=layout)
    if paper:
        w, h = fig.get_size_inches()
        k = min(paper[0] / w, paper[1] / h)
        fig.set_size_inches(w * k, h * k)
    fig.savefig(argv[2], dpi=dpi, facecolor="#FFFFFF")
    if auditor.has_errors:
        print(f"ezdxf: {len(auditor.errors)} errors while reading", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
