#!/usr/bin/python3
"""A DXF file read back by ezdxf: its audit, and its drawing as a PNG.

    ezdxf_readback.py FILE.dxf OUT.png [DPI [WIDTH]]

Prints one line "errors fixes" (what ezdxf's audit found and repaired) and
then one line per audit message; writes the model space drawn by ezdxf's
drawing add-on (matplotlib back end, white paper) to OUT.png, WIDTH pixels
wide when given (the width of the picture it is compared with). Without a
width matplotlib's default figure (6.4 inches) is used, in which a wide
drawing's pens of a few tenths of a millimetre, drawn as filled outlines,
are thinner than a pixel and vanish. Exit status 1 when the file cannot be
read at all.
"""
import sys


def main(argv):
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
    for entry in list(auditor.errors) + list(audit.errors) + list(auditor.fixes) + list(audit.fixes):
        print(entry.message)
    dpi = int(argv[3]) if len(argv) > 3 else 150
    size = (int(argv[4]) / dpi, 0.0) if len(argv) > 4 else None
    draw.qsave(doc.modelspace(), argv[2], bg="#FFFFFF", dpi=dpi, size_inches=size)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
