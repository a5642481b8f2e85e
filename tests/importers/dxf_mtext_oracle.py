#!/usr/bin/python3
# The placement oracle of the MTEXT attachment test (dxf_text_test.cpp),
# with ezdxf.
#
#   dxf_mtext_oracle.py FILE
#     Explodes every MTEXT of FILE into its lines as ezdxf lays them out and
#     prints one line per text line, in the order of the entities:
#     "entity<TAB>line<TAB>text<TAB>x<TAB>y", where (x, y) is the point of the
#     line that its attachment column holds: its start for a left
#     attachment, its middle for a centred one, its end for a right one
#     (the line's width measured with the font ezdxf laid it out with).
import math
import sys

import ezdxf
from ezdxf import recover
from ezdxf.addons import MTextExplode
from ezdxf.tools import fonts


def main(path):
    doc, _ = recover.readfile(path)
    msp = doc.modelspace()
    entities = list(msp.query("MTEXT"))
    # Each MTEXT is exploded alone, so its lines are known to be its own.
    for index, mtext in enumerate(entities):
        column = (mtext.dxf.get("attachment_point", 1) - 1) % 3
        share = (0.0, 0.5, 1.0)[column]
        before = set(id(e) for e in msp.query("TEXT"))
        with MTextExplode(msp) as xpl:
            xpl.explode(mtext)
        words = [e for e in msp.query("TEXT") if id(e) not in before]
        # ezdxf writes a line word by word: the words of one line share
        # their distance across the text's direction.
        lines = {}
        for word in words:
            angle = math.radians(word.dxf.get("rotation", 0.0))
            c, s = math.cos(angle), math.sin(angle)
            face = fonts.FontFace()
            font = fonts.make_font(fonts.find_ttf_path(face), word.dxf.height, word.dxf.get("width", 1.0))
            width = font.text_width(word.dxf.text)
            x, y = word.dxf.insert.x, word.dxf.insert.y
            along, across = x * c + y * s, -x * s + y * c
            key = round(across, 2)
            line = lines.setdefault(key, [along, along + width, [], c, s, across])
            line[0] = min(line[0], along)
            line[1] = max(line[1], along + width)
            line[2].append(word.dxf.text)
        for k, key in enumerate(sorted(lines, reverse=True)):
            start, end, texts, c, s, across = lines[key]
            along = start + share * (end - start)
            x, y = along * c - across * s, along * s + across * c
            print(f"{index}\t{k}\t{' '.join(texts)}\t{x:.4f}\t{y:.4f}")

if __name__ == "__main__":
    main(sys.argv[1])
