#!/usr/bin/python3
"""Draws a DXF file's model space with ezdxf's drawing add-on on white paper.

    ezdxf_png.py IN.dxf OUT.png [DPI]

The peer picture of scripts/compare-peers and scripts/compare-exports
(colour 7 comes out black, as on paper). Exits 1 when ezdxf cannot read
the file, printing its complaint.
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
    paper = LayoutProperties.from_layout(msp)
    paper.set_colors("#FFFFFF")
    Frontend(ctx, MatplotlibBackend(ax)).draw_layout(msp, finalize=True, layout_properties=paper)
    fig.savefig(argv[2], dpi=dpi, facecolor="#FFFFFF")
    if auditor.has_errors:
        print(f"ezdxf: {len(auditor.errors)} errors while reading", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
