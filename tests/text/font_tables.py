#!/usr/bin/python3
"""The text metrics of a face as fontTools reads its tables.

font_tables.py FILE INDEX OUT HEIGHT... : for each logical height (negative:
the em; positive: the cell of usWinAscent + usWinDescent) one line of
"height ascent descent internalLeading externalLeading aveCharWidth
maxCharWidth weight", then for the characters A, W, i and 0 the ABC widths
"a b c" each, all in the font's logical units rounded halves to even.
"""
import sys

from fontTools.pens.boundsPen import ControlBoundsPen
from fontTools.ttLib import TTFont


def main():
    path, index, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    heights = [int(h) for h in sys.argv[4:]]
    font = TTFont(path, fontNumber=index, lazy=True)
    os2, hhea, head = font["OS/2"], font["hhea"], font["head"]
    em = head.unitsPerEm
    asc, desc = os2.usWinAscent, os2.usWinDescent
    cmap = font.getBestCmap()
    glyphs = font.getGlyphSet()
    hmtx = font["hmtx"]
    with open(out, "w") as f:
        for h in heights:
            scale = -h / em if h < 0 else h / (asc + desc)
            a, d = round(asc * scale), round(desc * scale)
            height = a + d
            internal = max(0, height - round(em * scale))
            gap = hhea.lineGap - ((asc + desc) - (hhea.ascent - hhea.descent))
            external = max(0, round(gap * scale))
            values = [height, a, d, internal, external, round(os2.xAvgCharWidth * scale),
                      round(hhea.advanceWidthMax * scale), os2.usWeightClass]
            for ch in "AWi0":
                name = cmap[ord(ch)]
                pen = ControlBoundsPen(glyphs)
                glyphs[name].draw(pen)
                x_min, _, x_max, _ = pen.bounds
                advance = hmtx[name][0]
                ga, gb = round(x_min * scale), round((x_max - x_min) * scale)
                values += [ga, gb, round(advance * scale) - ga - gb]
            f.write(" ".join(str(v) for v in values) + "\n")


if __name__ == "__main__":
    main()
