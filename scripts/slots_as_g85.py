#!/usr/bin/python3
"""Writes an Excellon drill file with its routed slots (G00 to the start,
M15, G01 ..., M16) as G85 slots, one per G01 segment, and every other line
unchanged:

    slots_as_g85.py IN.drl OUT.drl

gerbv draws G85 slots but not routed ones (it warns "Unsupported M15"), so
scripts/compare-peers hands it this copy of a slot board: both programs then
draw the same slots. Coordinates are copied as written (the G85 form uses the
file's own number format); an axis a G01 leaves out keeps its last value.
Exits 3 when a slot has an arc (G02/G03), which G85 cannot carry.
"""
import re
import sys

AXIS = re.compile(r"([XY])([-+]?[0-9.]+)")


def main(src, dst):
    x = y = None
    rout = False
    out = []
    with open(src, encoding="latin-1", newline="") as f:
        lines = f.read().splitlines()
    for line in lines:
        code = line.strip().upper()
        if code == "M15":
            rout = True
            continue
        if code == "M16":
            rout = False
            continue
        if code.startswith("G00") or (rout and code.startswith("G01")):
            nx, ny = x, y
            for a, v in AXIS.findall(code):
                if a == "X":
                    nx = v
                else:
                    ny = v
            if code.startswith("G01") and x is not None and y is not None:
                out.append(f"X{x}Y{y}G85X{nx}Y{ny}")
            x, y = nx, ny
            continue
        if rout and code[:3] in ("G02", "G03"):
            return 3
        out.append(line)
    with open(dst, "w", encoding="latin-1") as f:
        f.write("\n".join(out) + "\n")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print("usage: slots_as_g85.py IN.drl OUT.drl", file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
